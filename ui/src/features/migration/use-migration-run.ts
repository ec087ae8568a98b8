import { useCallback, useRef, useState } from "react";
import { useVaultMutations } from "@/features/vault";
import { failureText } from "@/lib/failure-text";
import type { MigrationResult } from "./records";
import { useMigrateMutation, useRollbackMigrationMutation } from "./use-migration-mutations";

export type MigrationRun =
  | { state: "idle" }
  | { state: "pending" }
  | { state: "success"; result: MigrationResult }
  /** `exported`: the prompts were written before the failure. */
  | { state: "error"; message: string; exported: boolean };

const IDLE: MigrationRun = { state: "idle" };

function errorOf(failure: unknown, exported: boolean): MigrationRun {
  return { state: "error", message: failureText(failure, "An error occurred during migration"), exported };
}

/**
 * One migration into a folder: the export, then the folder made the vault.
 * It succeeds only when both did; a second start while one runs does
 * nothing. Trying again first takes back what the failed run wrote, so no
 * prompt is exported twice.
 */
export function useMigrationRun() {
  const migrate = useMigrateMutation();
  const rollback = useRollbackMigrationMutation();
  const { setVaultDirectoryMutation } = useVaultMutations();
  const [run, setRun] = useState<MigrationRun>(IDLE);
  const running = useRef(false);

  const start = useCallback(
    async (folder: string) => {
      if (running.current) return;
      running.current = true;
      setRun({ state: "pending" });
      try {
        let result: MigrationResult;
        try {
          result = await migrate.mutateAsync(folder);
        } catch (failure) {
          setRun(errorOf(failure, false));
          return;
        }
        try {
          await setVaultDirectoryMutation.mutateAsync(folder);
        } catch (failure) {
          setRun(errorOf(failure, true));
          return;
        }
        setRun({ state: "success", result });
      } finally {
        running.current = false;
      }
    },
    [migrate, setVaultDirectoryMutation],
  );

  /** Restores the older database and deletes the prompt files this migration wrote. */
  const rollBack = useCallback(
    async (folder: string) => {
      try {
        await rollback.mutateAsync({ vaultPath: folder, cleanVault: true });
        setRun(IDLE);
      } catch (failure) {
        console.error("Rollback failed:", failure);
      }
    },
    [rollback],
  );

  // A failed export may have written prompts before it stopped: they are
  // taken back first. When the rollback fails after a complete export, a
  // new run would write every prompt a second time, so the error stays.
  const tryAgain = useCallback(
    async (folder: string) => {
      if (run.state !== "error") return;
      try {
        await rollback.mutateAsync({ vaultPath: folder, cleanVault: true });
      } catch (failure) {
        console.error("Rollback failed:", failure);
        if (run.exported) return;
      }
      setRun(IDLE);
    },
    [run, rollback],
  );

  return { run, start, rollBack, tryAgain, isRollingBack: rollback.isPending };
}

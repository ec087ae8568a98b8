import { useCallback, useRef, useState } from "react";
import { useVaultMutations } from "@/features/vault";
import { failureText } from "@/lib/failure-text";
import type { MigrationResult } from "./records";
import { useMigrateMutation, useRollbackMigrationMutation } from "./use-migration-mutations";

export type MigrationRun =
  | { state: "idle" }
  | { state: "pending" }
  /** `folderError`: the prompts were migrated, but the folder could not be made the vault. */
  | { state: "success"; result: MigrationResult; folderError: string | null }
  | { state: "error"; message: string };

const IDLE: MigrationRun = { state: "idle" };

/**
 * One migration into a folder: the export, then the folder made the vault.
 * A second start while one runs does nothing. An export that succeeded is a
 * success even when the folder then fails: its files and completion marker
 * exist, so the failure is told as the folder's. Trying again first takes
 * back what the failed export wrote, so no prompt is exported twice.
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
          setRun({ state: "error", message: failureText(failure, "An error occurred during migration") });
          return;
        }
        let folderError: string | null = null;
        try {
          await setVaultDirectoryMutation.mutateAsync(folder);
        } catch (failure) {
          folderError = failureText(failure);
        }
        setRun({ state: "success", result, folderError });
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
  // taken back first. A rollback that fails (there may be nothing to take
  // back) still leads to the first view: the dialog offers no other way on.
  const tryAgain = useCallback(
    async (folder: string) => {
      if (run.state !== "error") return;
      try {
        await rollback.mutateAsync({ vaultPath: folder, cleanVault: true });
      } catch (failure) {
        console.error("Rollback failed:", failure);
      }
      setRun(IDLE);
    },
    [run, rollback],
  );

  return { run, start, rollBack, tryAgain, isRollingBack: rollback.isPending };
}

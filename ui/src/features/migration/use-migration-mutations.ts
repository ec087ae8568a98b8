import { useMutation } from "@tanstack/react-query";
import { migrateFromDatabase, rollbackMigration } from "./api";
import { migrationMutationKeys } from "./keys";

export interface RollbackVariables {
  vaultPath: string;
  /** True when absent. */
  cleanVault?: boolean;
}

export function useMigrateMutation() {
  return useMutation({
    mutationKey: migrationMutationKeys.migrate,
    mutationFn: migrateFromDatabase,
  });
}

export function useRollbackMigrationMutation() {
  return useMutation({
    mutationKey: migrationMutationKeys.rollback,
    mutationFn: ({ vaultPath, cleanVault }: RollbackVariables) => rollbackMigration(vaultPath, cleanVault),
  });
}

import { useMutation, useQueryClient } from "@tanstack/react-query";
import {
  migrateFromDatabase,
  openVaultInFinder,
  rescanVault,
  revealFileInFinder,
  rollbackMigration,
  setVaultDirectory,
} from "@/commands/commands";
import { mutationKeys, queryKeys } from "./keys";

export interface RollbackVariables {
  vaultPath: string;
  /** True when absent. */
  cleanVault?: boolean;
}

export function useVaultMutations() {
  const queryClient = useQueryClient();
  const invalidateVaultState = () => queryClient.invalidateQueries({ queryKey: queryKeys.vaultState });

  const setVaultDirectoryMutation = useMutation({
    mutationKey: mutationKeys.setDirectory,
    mutationFn: setVaultDirectory,
    onSuccess: invalidateVaultState,
  });

  const rescanVaultMutation = useMutation({
    mutationKey: mutationKeys.rescan,
    mutationFn: () => rescanVault(),
    onSuccess: invalidateVaultState,
  });

  const openVaultInFinderMutation = useMutation({
    mutationKey: mutationKeys.openInFinder,
    mutationFn: () => openVaultInFinder(),
  });

  const revealFileInFinderMutation = useMutation({
    mutationKey: mutationKeys.revealFile,
    mutationFn: revealFileInFinder,
  });

  const rollbackMigrationMutation = useMutation({
    mutationKey: mutationKeys.rollbackMigration,
    mutationFn: ({ vaultPath, cleanVault }: RollbackVariables) => rollbackMigration(vaultPath, cleanVault),
  });

  return {
    setVaultDirectoryMutation,
    rescanVaultMutation,
    openVaultInFinderMutation,
    revealFileInFinderMutation,
    rollbackMigrationMutation,
  };
}

export function useMigrateMutation() {
  return useMutation({
    mutationKey: mutationKeys.migrate,
    mutationFn: migrateFromDatabase,
  });
}

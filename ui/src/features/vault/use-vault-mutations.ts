import { useMutation, useQueryClient } from "@tanstack/react-query";
import {
  openVaultInFinder,
  rescanVault,
  revealFileInFinder,
  setVaultDirectory,
} from "./api";
import { vaultKeys, vaultMutationKeys } from "./keys";

export function useVaultMutations() {
  const queryClient = useQueryClient();
  const invalidateVaultState = () => queryClient.invalidateQueries({ queryKey: vaultKeys.state });

  const setVaultDirectoryMutation = useMutation({
    mutationKey: vaultMutationKeys.setDirectory,
    mutationFn: setVaultDirectory,
    onSuccess: invalidateVaultState,
  });

  const rescanVaultMutation = useMutation({
    mutationKey: vaultMutationKeys.rescan,
    mutationFn: () => rescanVault(),
    onSuccess: invalidateVaultState,
  });

  const openVaultInFinderMutation = useMutation({
    mutationKey: vaultMutationKeys.openInFinder,
    mutationFn: () => openVaultInFinder(),
  });

  const revealFileInFinderMutation = useMutation({
    mutationKey: vaultMutationKeys.revealFile,
    mutationFn: revealFileInFinder,
  });

  return {
    setVaultDirectoryMutation,
    rescanVaultMutation,
    openVaultInFinderMutation,
    revealFileInFinderMutation,
  };
}

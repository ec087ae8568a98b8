import { type QueryClient, useMutation, useQueryClient } from "@tanstack/react-query";
import {
  createVaultFile,
  deleteVaultFile,
  incrementUsageVault,
  toggleFavoriteVault,
  updateVaultFile,
} from "./api";
import type { PromptItem, VaultFile } from "./records";
import { vaultKeys, vaultMutationKeys } from "./keys";
import type { SearchPages } from "./use-vault-search";

interface PromptVariables {
  prompt: PromptItem;
}

interface Snapshot {
  previous: SearchPages | undefined;
}

type ResultsChange = (results: VaultFile[], id: string) => VaultFile[];

const flipFavorite: ResultsChange = (results, id) =>
  results.map((file) => (file.filePath === id ? { ...file, isFavorite: !file.isFavorite } : file));

// The pages' totals stay as they were until the refetch corrects them.
const removeFile: ResultsChange = (results, id) => results.filter((file) => file.filePath !== id);

/**
 * Optimistic change of the search list on screen: a search reply in flight
 * is cancelled first so it cannot overwrite the change; each change keeps its
 * own copy to put back when the command fails.
 */
function optimisticListChange(
  queryClient: QueryClient,
  searchKey: readonly unknown[],
  command: (filePath: string) => Promise<void>,
  change: ResultsChange,
) {
  return {
    mutationFn: ({ prompt }: PromptVariables) => command(prompt.id),
    onMutate: async ({ prompt }: PromptVariables): Promise<Snapshot> => {
      await queryClient.cancelQueries({ queryKey: searchKey, exact: true });
      const previous = queryClient.getQueryData<SearchPages>(searchKey);
      if (previous !== undefined) {
        queryClient.setQueryData<SearchPages>(searchKey, {
          ...previous,
          pages: previous.pages.map((page) => ({ ...page, results: change(page.results, prompt.id) })),
        });
      }
      return { previous };
    },
    onError: (_error: unknown, _variables: PromptVariables, snapshot: Snapshot | undefined) => {
      if (snapshot?.previous !== undefined) queryClient.setQueryData(searchKey, snapshot.previous);
    },
    onSettled: () => queryClient.invalidateQueries({ queryKey: vaultKeys.all }),
  };
}

export function usePromptMutations(searchQuery: string, limit = 20) {
  const queryClient = useQueryClient();
  const searchKey = vaultKeys.search(searchQuery, limit);
  const invalidateVault = () => queryClient.invalidateQueries({ queryKey: vaultKeys.all });

  const toggleFavoriteMutation = useMutation({
    mutationKey: vaultMutationKeys.toggleFavorite(searchQuery),
    ...optimisticListChange(queryClient, searchKey, toggleFavoriteVault, flipFavorite),
  });

  const deletePromptMutation = useMutation({
    mutationKey: vaultMutationKeys.deletePrompt(searchQuery),
    ...optimisticListChange(queryClient, searchKey, deleteVaultFile, removeFile),
  });

  const createPromptMutation = useMutation({
    mutationKey: vaultMutationKeys.createPrompt,
    mutationFn: createVaultFile,
    onSuccess: invalidateVault,
  });

  const updatePromptMutation = useMutation({
    mutationKey: vaultMutationKeys.updatePrompt,
    mutationFn: ({ filePath, content, loadedHash }: { filePath: string; content: string; loadedHash?: string }) =>
      updateVaultFile(filePath, content, loadedHash),
    onSuccess: invalidateVault,
  });

  const incrementUsageMutation = useMutation({
    mutationKey: vaultMutationKeys.incrementUsage,
    mutationFn: incrementUsageVault,
  });

  return {
    toggleFavoriteMutation,
    deletePromptMutation,
    createPromptMutation,
    updatePromptMutation,
    incrementUsageMutation,
  };
}

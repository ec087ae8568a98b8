// Query option sets: each key with its command and freshness. Views pass
// them to useQuery or fetch through them.
import { queryOptions } from "@tanstack/react-query";
import { LOCAL_STATE, MINUTE } from "@/lib/freshness";
import { getFullPromptBody, getVaultState } from "./api";
import { vaultKeys } from "./keys";

export const vaultStateQuery = queryOptions({
  queryKey: vaultKeys.state,
  queryFn: getVaultState,
  ...LOCAL_STATE,
});

export const promptBodyQuery = (filePath: string) =>
  queryOptions({
    queryKey: vaultKeys.body(filePath),
    queryFn: () => getFullPromptBody(filePath),
    staleTime: 5 * MINUTE,
    gcTime: 30 * MINUTE,
    retry: 1,
    refetchOnWindowFocus: false,
  });

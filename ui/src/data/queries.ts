// Query option sets: each key with its command and freshness. Views pass
// them to useQuery or fetch through them.
import { queryOptions } from "@tanstack/react-query";
import {
  detectMigrationStatus,
  getAppMode,
  getEnhancerMode,
  getFullPromptBody,
  getLegacyPromptCount,
  getPromptState,
  getVaultState,
} from "@/commands/commands";
import { queryKeys } from "./keys";

const MINUTE = 60_000;

/** Backend state that only changes through our own calls or events. */
const localState = {
  staleTime: MINUTE,
  gcTime: 10 * MINUTE,
  retry: 1,
  refetchOnWindowFocus: false,
} as const;

export const promptStateQuery = queryOptions({
  queryKey: queryKeys.promptState,
  queryFn: getPromptState,
  ...localState,
});

export const vaultStateQuery = queryOptions({
  queryKey: queryKeys.vaultState,
  queryFn: getVaultState,
  ...localState,
});

export const promptBodyQuery = (filePath: string) =>
  queryOptions({
    queryKey: queryKeys.body(filePath),
    queryFn: () => getFullPromptBody(filePath),
    staleTime: 5 * MINUTE,
    gcTime: 30 * MINUTE,
    retry: 1,
    refetchOnWindowFocus: false,
  });

export const migrationStatusQuery = queryOptions({
  queryKey: queryKeys.migrationStatus,
  queryFn: detectMigrationStatus,
  ...localState,
  staleTime: Infinity,
});

export const legacyPromptCountQuery = queryOptions({
  queryKey: queryKeys.legacyPromptCount,
  queryFn: getLegacyPromptCount,
  ...localState,
});

// The modes keep the library's retries and focus refetch; never stale, so
// they are read once per page unless invalidated.
export const appModeQuery = queryOptions({
  queryKey: queryKeys.appMode,
  queryFn: getAppMode,
  staleTime: Infinity,
  gcTime: 5 * MINUTE,
});

export const enhancerModeQuery = queryOptions({
  queryKey: queryKeys.enhancerMode,
  queryFn: getEnhancerMode,
  staleTime: Infinity,
  gcTime: 5 * MINUTE,
});

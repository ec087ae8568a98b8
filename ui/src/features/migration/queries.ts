import { queryOptions } from "@tanstack/react-query";
import { LOCAL_STATE } from "@/lib/freshness";
import { detectMigrationStatus, getLegacyPromptCount } from "./api";
import { migrationKeys } from "./keys";

export const migrationStatusQuery = queryOptions({
  queryKey: migrationKeys.status,
  queryFn: detectMigrationStatus,
  ...LOCAL_STATE,
  staleTime: Infinity,
});

export const legacyPromptCountQuery = queryOptions({
  queryKey: migrationKeys.legacyPromptCount,
  queryFn: getLegacyPromptCount,
  ...LOCAL_STATE,
});

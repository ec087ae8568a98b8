import { queryOptions } from "@tanstack/react-query";
import { MINUTE } from "@/lib/freshness";
import { getAppMode } from "./api";
import { appModeKeys } from "./keys";

// The mode keeps the library's retries and focus refetch; never stale, so it
// is read once per page unless invalidated.
export const appModeQuery = queryOptions({
  queryKey: appModeKeys.mode,
  queryFn: getAppMode,
  staleTime: Infinity,
  gcTime: 5 * MINUTE,
});

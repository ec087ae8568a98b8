import { queryOptions } from "@tanstack/react-query";
import { MINUTE } from "@/lib/freshness";
import { getEnhancerMode } from "./api";
import { enhancerKeys } from "./keys";

// Like the app mode: never stale, read once per page unless invalidated.
export const enhancerModeQuery = queryOptions({
  queryKey: enhancerKeys.style,
  queryFn: getEnhancerMode,
  staleTime: Infinity,
  gcTime: 5 * MINUTE,
});

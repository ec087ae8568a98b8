// Freshness settings shared by the features' queries of backend state.

export const MINUTE = 60_000;

/** Backend state that only changes through our own calls or events. */
export const LOCAL_STATE = {
  staleTime: MINUTE,
  gcTime: 10 * MINUTE,
  retry: 1,
  refetchOnWindowFocus: false,
} as const;

import { QueryClient } from "@tanstack/react-query";

/**
 * The page's one query client. Local commands run whatever the web view
 * believes about the network, so going offline never freezes search, copy
 * or any local action; the two remote calls opt back into "online".
 */
export function createQueryClient(): QueryClient {
  return new QueryClient({
    defaultOptions: {
      queries: { networkMode: "always" },
      mutations: { networkMode: "always" },
    },
  });
}

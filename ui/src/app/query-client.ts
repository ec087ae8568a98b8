import { QueryClient } from "@tanstack/react-query";

/**
 * The page's one query client. Commands run whatever the web view believes
 * about the network, so going offline never freezes search, copy or any
 * local action, and a remote call never waits forever: the backend's
 * time-outs bound the enhancement and the usage reports.
 */
export function createQueryClient(): QueryClient {
  return new QueryClient({
    defaultOptions: {
      queries: { networkMode: "always" },
      mutations: { networkMode: "always" },
    },
  });
}

import { QueryClient, notifyManager } from "@tanstack/react-query";

/**
 * The page's one query client. Commands run whatever the web view believes
 * about the network, so going offline never freezes search, copy or any
 * local action, and a remote call never waits forever: the backend's
 * time-outs bound the enhancement and the usage reports.
 *
 * A reply reaches the views within the task that brought it: the library's
 * default hands each batch of notifications to a timer task, and a reply
 * that waited behind a frame's paint would wait there again.
 */
export function createQueryClient(): QueryClient {
  notifyManager.setScheduler(queueMicrotask);
  return new QueryClient({
    defaultOptions: {
      queries: { networkMode: "always" },
      mutations: { networkMode: "always" },
    },
  });
}

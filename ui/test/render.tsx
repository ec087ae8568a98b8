import { type QueryClient, QueryClientProvider } from "@tanstack/react-query";
import { type RenderHookOptions, renderHook } from "@testing-library/react";
import { type ReactNode, StrictMode } from "react";
import { createQueryClient } from "@/app/query-client";

/** The page's providers, in strict mode as the page renders. */
export function pageWrapper(queryClient: QueryClient) {
  return function PageWrapper({ children }: { children: ReactNode }) {
    return (
      <StrictMode>
        <QueryClientProvider client={queryClient}>{children}</QueryClientProvider>
      </StrictMode>
    );
  };
}

export function renderPageHook<Result>(
  hook: () => Result,
  queryClient: QueryClient = createQueryClient(),
  options: Omit<RenderHookOptions<unknown>, "wrapper"> = {},
) {
  return { queryClient, ...renderHook(hook, { wrapper: pageWrapper(queryClient), ...options }) };
}

import { type QueryClient, QueryClientProvider } from "@tanstack/react-query";
import { type RenderHookOptions, render, renderHook } from "@testing-library/react";
import { type ReactNode, StrictMode } from "react";
import { createQueryClient } from "@/app/query-client";
import { Toaster } from "@/kit/toaster";
import { TooltipProvider } from "@/kit/tooltip";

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

/** A view as the page mounts it: strict mode, the query client, tooltips and the toaster. */
export function renderInPage(view: ReactNode, queryClient: QueryClient = createQueryClient()) {
  const Wrapper = pageWrapper(queryClient);
  return {
    queryClient,
    ...render(
      <Wrapper>
        <TooltipProvider>
          {view}
          <Toaster />
        </TooltipProvider>
      </Wrapper>,
    ),
  };
}

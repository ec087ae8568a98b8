import { QueryClientProvider, QueryErrorResetBoundary } from "@tanstack/react-query";
import { StrictMode } from "react";
import { type Root, createRoot } from "react-dom/client";
import { ErrorBoundary } from "react-error-boundary";
import { createQueryClient } from "./query-client";
import { ErrorScreen } from "./ErrorScreen";
import { PageRoot } from "./PageRoot";

/** The page entry: theme first, then the page root under its providers. */
export function startPage(): Root {
  const container = document.getElementById("root");
  if (container === null) throw new Error("Root container #root not found");
  document.documentElement.classList.add("dark");

  const queryClient = createQueryClient();
  const root = createRoot(container);
  root.render(
    <StrictMode>
      <QueryClientProvider client={queryClient}>
        <QueryErrorResetBoundary>
          {({ reset }) => (
            <ErrorBoundary onReset={reset} FallbackComponent={ErrorScreen}>
              <PageRoot />
            </ErrorBoundary>
          )}
        </QueryErrorResetBoundary>
      </QueryClientProvider>
    </StrictMode>,
  );
  return root;
}

import { TriangleAlertIcon } from "lucide-react";
import type { FallbackProps } from "react-error-boundary";
import { Button } from "@/kit/button";
import { failureText } from "@/lib/failure-text";

/** A command failure is a text and is shown unchanged; any other value in its text form. */
function errorText(error: unknown): string {
  return failureText(error, error === undefined || error === null ? "Unknown error" : String(error));
}

export function ErrorScreen({ error, resetErrorBoundary }: FallbackProps) {
  return (
    <div className="flex h-full items-center justify-center bg-black/80 px-4 py-12 backdrop-blur-3xl">
      <div className="w-full max-w-2xl rounded-[26px] border bg-glass-1 px-8 py-16 backdrop-blur">
        <div className="flex flex-col items-center gap-6">
          <div className="flex flex-col items-center gap-3">
            <div className="flex size-12 items-center justify-center rounded-full bg-red-500/10">
              <TriangleAlertIcon className="size-6 text-red-400" strokeWidth={1.5} />
            </div>
            <div className="flex flex-col items-center gap-2">
              <h1 className="text-lg font-semibold text-foreground">Something went wrong</h1>
              <p className="max-w-md text-center text-sm text-muted-foreground">{errorText(error)}</p>
            </div>
          </div>
          <div>
            <Button variant="secondary" size="sm" onClick={resetErrorBoundary}>
              Try again
            </Button>
          </div>
        </div>
      </div>
    </div>
  );
}

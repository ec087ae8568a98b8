// The page's environment for the tests that render (jsdom). Its after-each
// runs before the one of ./setup.ts (after-each hooks run in the reverse order
// of their registration), so views are gone before the fake shell is.
import "@testing-library/jest-dom/vitest";
import { cleanup, configure } from "@testing-library/react";
import { toast } from "sonner";
import { afterEach } from "vitest";
import { answerFormatJob, type FormatAnswer, type FormatJob } from "@/features/enhancer/format-job";

// Waiting for a condition may take long on a loaded machine; only a hung one fails.
configure({ asyncUtilTimeout: 15_000 });

// jsdom has no media queries; the toaster asks for the system's colour scheme.
window.matchMedia ??= (query: string) =>
  ({
    matches: false,
    media: query,
    onchange: null,
    addEventListener: () => {},
    removeEventListener: () => {},
    addListener: () => {},
    removeListener: () => {},
    dispatchEvent: () => false,
  }) as MediaQueryList;

// Nor layout observers, which the command list uses to follow its height.
globalThis.ResizeObserver ??= class {
  observe(): void {}
  unobserve(): void {}
  disconnect(): void {}
};

// Nor the geometry of text ranges, by which the result editor draws its selection.
Range.prototype.getClientRects ??= () => [] as unknown as DOMRectList;
Range.prototype.getBoundingClientRect ??= () => new DOMRect();

// Nor scrolling into view, which the command list does for its selection.
Element.prototype.scrollIntoView ??= function scrollIntoView() {};
// Nor scrolling to a place, as the result list does for a new query.
Element.prototype.scrollTo ??= function scrollTo(this: Element, options?: ScrollToOptions | number) {
  if (typeof options === "object" && options.top !== undefined) this.scrollTop = options.top;
} as Element["scrollTo"];

// Nor web workers, where the result view formats its replies: this one runs
// the worker's own job on the page's thread, answering as a worker does,
// after the caller's turn.
globalThis.Worker ??= class {
  onmessage: ((event: MessageEvent<FormatAnswer>) => void) | null = null;
  onerror: ((event: ErrorEvent) => void) | null = null;
  private stopped = false;
  postMessage(job: FormatJob): void {
    queueMicrotask(() =>
      answerFormatJob(job, (data) => {
        if (!this.stopped) this.onmessage?.(new MessageEvent("message", { data }));
      }),
    );
  }
  terminate(): void {
    this.stopped = true;
  }
} as unknown as typeof Worker;

afterEach(async () => {
  // The toast store outlives a test; a later toaster would show its toasts again.
  toast.dismiss();
  cleanup();
  // Unmounted views remove their listeners asynchronously, through the shell.
  await new Promise((resolve) => setTimeout(resolve, 0));
});

import { QueryClientProvider } from "@tanstack/react-query";
import { act, render, screen, waitFor } from "@testing-library/react";
import { createRef } from "react";
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from "vitest";
import { createQueryClient } from "@/app/query-client";
import { deferred } from "@test/deferred";
import { type FakeShell, installFakeShell } from "@test/fake-shell";
import { EnhancerResults, type EnhancerResultsHandle, type EnhancerResultsProps } from "./EnhancerResults";
import { answerFormatJob, type FormatAnswer, type FormatJob } from "./format-job";

const FENCE = "```";

function renderResults(props: Partial<EnhancerResultsProps> = {}) {
  const handle = createRef<EnhancerResultsHandle>();
  const callbacks = { onResultChange: vi.fn(), onStateChange: vi.fn(), onResizeRequest: vi.fn() };
  const queryClient = createQueryClient();
  const view = (next: Partial<EnhancerResultsProps>) => (
    <QueryClientProvider client={queryClient}>
      <EnhancerResults ref={handle} query="  draft  " selectedStyle="detailed" enhanceTrigger={0} {...callbacks} {...props} {...next} />
    </QueryClientProvider>
  );
  const rendered = render(view({}));
  return { ...rendered, handle, ...callbacks, rerenderWith: (next: Partial<EnhancerResultsProps>) => rendered.rerender(view(next)) };
}

const events = (shell: FakeShell) => shell.callsOf("track_event").map((call) => [call.eventName, call.properties]);
const editorText = () => document.querySelector(".cm-content")?.textContent;
const untilEditorShows = (text: string) => waitFor(() => expect(editorText()).toBe(text));

// The editor is loaded on first use; loading it once here keeps slow
// machines from timing out the first test that shows it.
beforeAll(() => import("./ResultEditor"));

let shell: FakeShell;
beforeEach(() => {
  vi.spyOn(console, "log").mockImplementation(() => {});
  shell = installFakeShell().handle("track_event", () => null);
});
afterEach(() => vi.useRealTimers());

describe("one enhancement run", () => {
  it("sends the text as typed, shows the placeholder, then the fenced XML formatted, and reports both ends", async () => {
    vi.useFakeTimers({ toFake: ["performance"] });
    const reply = deferred<{ text: string }>();
    shell.handle("enhance_prompt", () => reply.promise);
    const { rerenderWith, onStateChange, onResultChange } = renderResults();

    rerenderWith({ enhanceTrigger: 1 });
    await waitFor(() => expect(shell.callsOf("enhance_prompt")).toHaveLength(1));
    expect(shell.callsOf("enhance_prompt")).toEqual([{ prompt: "  draft  ", mode: "detailed" }]);
    expect(document.querySelectorAll('[data-slot="result-loading"] > div')).toHaveLength(5);
    expect(onStateChange).toHaveBeenLastCalledWith(expect.objectContaining({ isLoading: true, hasResult: false }));

    vi.advanceTimersByTime(1234);
    const text = `${FENCE}xml\n<task><goal>Write</goal></task>\n${FENCE}`;
    await act(async () => reply.resolve({ text }));

    await untilEditorShows("<task>  <goal>    Write  </goal></task>");
    expect(onResultChange).toHaveBeenLastCalledWith("<task><goal>Write</goal></task>");
    expect(onStateChange).toHaveBeenLastCalledWith({
      hasResult: true,
      isLoading: false,
      copied: false,
      hasError: false,
      resultPreview: "<task><goal>Write</goal></task>",
    });
    const run = { request_type: "initial", mode: "detailed", prompt_length: 5 };
    await waitFor(() =>
      expect(events(shell)).toEqual([
        ["Enhancer Run Started", run],
        ["Enhancer Run Succeeded", { ...run, result_length: text.length, duration_ms: 1234 }],
      ]),
    );
  });

  it("shows only the service's message of an error reply, and Try again sends the text again", async () => {
    shell.handle("enhance_prompt", () => {
      throw 'API error: {"message":"Daily limit reached","errorCode":"QUOTA"}';
    });
    const { rerenderWith } = renderResults();
    rerenderWith({ enhanceTrigger: 1 });

    expect(await screen.findByRole("alert")).toHaveTextContent("Daily limit reachedTry again");
    await waitFor(() =>
      expect(events(shell).at(-1)).toEqual([
        "Enhancer Run Failed",
        expect.objectContaining({ error_code: "QUOTA", mode: "detailed", prompt_length: 5 }),
      ]),
    );

    shell.handle("enhance_prompt", () => ({ text: "Better prompt" }));
    act(() => screen.getByRole("button", { name: "Try again" }).click());
    await untilEditorShows("Better prompt");
    expect(shell.callsOf("enhance_prompt")).toHaveLength(2);
    expect(screen.queryByRole("alert")).toBeNull();
  });

  it("shows the placeholder while a reply is formatted, then gives its editor the focus asked for meanwhile", async () => {
    // A worker whose answers wait for the test.
    const held: Array<() => void> = [];
    vi.stubGlobal(
      "Worker",
      class {
        onmessage: ((event: MessageEvent<FormatAnswer>) => void) | null = null;
        postMessage(job: FormatJob): void {
          held.push(() => answerFormatJob(job, (data) => this.onmessage?.(new MessageEvent("message", { data }))));
        }
        terminate(): void {}
      },
    );
    try {
      shell.handle("enhance_prompt", () => ({ text: "<task><goal>Write</goal></task>" }));
      const { rerenderWith, handle } = renderResults();
      rerenderWith({ enhanceTrigger: 1 });
      await waitFor(() => expect(held).toHaveLength(1));
      expect(handle.current?.hasResult).toBe(true);
      expect(document.querySelector('[data-slot="result-loading"]')).not.toBeNull();

      act(() => handle.current?.focusResult());
      await act(async () => held[0]!());
      await untilEditorShows("<task>  <goal>    Write  </goal></task>");
      await waitFor(() => expect(document.querySelector(".cm-content")).toHaveFocus());
    } finally {
      vi.unstubAllGlobals();
    }
  });

  it("consumes a trigger raised during a run without a second request, and Reset does not stop the run", async () => {
    const reply = deferred<{ text: string }>();
    shell.handle("enhance_prompt", () => reply.promise);
    const { rerenderWith, handle } = renderResults();
    rerenderWith({ enhanceTrigger: 1 });
    await waitFor(() => expect(handle.current?.isLoading).toBe(true));

    rerenderWith({ enhanceTrigger: 2 });
    act(() => handle.current?.handleReset());
    await act(async () => reply.resolve({ text: "Late but shown" }));

    await untilEditorShows("Late but shown");
    expect(shell.callsOf("enhance_prompt")).toHaveLength(1);
    rerenderWith({ enhanceTrigger: 2, query: "another" });
    expect(shell.callsOf("enhance_prompt")).toHaveLength(1);
  });

  it.each([
    ["a reply", () => ({ text: "too late" }), "Enhancer Run Succeeded"],
    [
      "a failure",
      () => {
        throw 'API error: {"message":"too late","errorCode":"QUOTA"}';
      },
      "Enhancer Run Failed",
    ],
  ])("drops %s that arrives after the view went away, but still reports the run's outcome", async (_, answer, outcome) => {
    const reply = deferred<null>();
    shell.handle("enhance_prompt", async () => {
      await reply.promise;
      return answer();
    });
    const { rerenderWith, unmount, onResultChange, onStateChange } = renderResults();
    rerenderWith({ enhanceTrigger: 1 });
    await waitFor(() => expect(shell.callsOf("enhance_prompt")).toHaveLength(1));
    unmount();
    const reported = onStateChange.mock.calls.length;
    await act(async () => reply.resolve(null));

    await waitFor(() => expect(events(shell).map(([name]) => name)).toEqual(["Enhancer Run Started", outcome]));
    expect(events(shell)[1]![1]).toEqual(expect.objectContaining({ request_type: "initial", mode: "detailed", prompt_length: 5 }));
    expect(onResultChange).not.toHaveBeenCalledWith("too late");
    expect(onStateChange).toHaveBeenCalledTimes(reported);
  });

  it("an empty or fence-only reply ends without result and without error", async () => {
    shell.handle("enhance_prompt", () => ({ text: `${FENCE}xml\n\n${FENCE}\n` }));
    const { rerenderWith, onStateChange } = renderResults();
    rerenderWith({ enhanceTrigger: 1 });
    await waitFor(() => expect(events(shell).at(-1)?.[0]).toBe("Enhancer Run Succeeded"));
    expect(onStateChange).toHaveBeenLastCalledWith(expect.objectContaining({ hasResult: false, hasError: false, isLoading: false }));
  });
});

describe("copy", () => {
  it("copies the result as received through the shell's clipboard, not the indented display", async () => {
    vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout"] });
    const { handle, onStateChange } = renderResults({ initialResult: "<a><b>x</b></a>" });
    await vi.waitFor(() => expect(editorText()).toBe("<a>  <b>    x  </b></a>"), { timeout: 15_000 });

    let copied: boolean | undefined;
    await act(async () => {
      copied = await handle.current!.handleCopy();
    });
    expect(copied).toBe(true);
    expect(shell.callsOf("plugin:clipboard-manager|write_text")).toEqual([{ text: "<a><b>x</b></a>" }]);
    expect(onStateChange).toHaveBeenLastCalledWith(expect.objectContaining({ copied: true }));
    expect(events(shell)).toEqual([["Enhancer Result Copied", { mode: "detailed", result_length: 15 }]]);

    await act(async () => vi.advanceTimersByTimeAsync(1999));
    expect(handle.current?.copied).toBe(true);
    await act(async () => vi.advanceTimersByTimeAsync(1));
    expect(handle.current?.copied).toBe(false);
  });

  it.each([
    ["without a result", "", null],
    ["when the clipboard refuses", "text", "clipboard unavailable"],
  ])("fails quietly %s", async (_case, initialResult, refusal) => {
    shell.handle("plugin:clipboard-manager|write_text", () => {
      if (refusal) throw refusal;
    });
    const { handle } = renderResults({ initialResult });
    await expect(handle.current!.handleCopy()).resolves.toBe(false);
    expect(handle.current?.copied).toBe(false);
    expect(events(shell)).toEqual([]);
  });
});

import { QueryClientProvider } from "@tanstack/react-query";
import { act, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { useRef, useState } from "react";
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from "vitest";
import { createQueryClient } from "@/app/query-client";
import { Dialog, DialogContent, DialogTitle } from "@/kit/dialog";
import { TooltipProvider } from "@/kit/tooltip";
import { deferred } from "@test/deferred";
import { type FakeShell, installFakeShell } from "@test/fake-shell";
import { EnhancerPanel } from "./EnhancerPanel";
import { draftText } from "./use-enhancer-draft";

// The launcher's side: it keeps the texts and the expanded flag, and its own
// key table listens on the window.
function Launcher({ onHideWindow, initialQuery }: { onHideWindow: () => void; initialQuery: string }) {
  const [draft] = useState(() => draftText(initialQuery));
  const [result, setResult] = useState("");
  const [expanded, setExpanded] = useState(false);
  const inputRef = useRef<HTMLTextAreaElement | HTMLInputElement | null>(null);
  return (
    <EnhancerPanel
      draft={draft}
      initialResult={result}
      onResultChange={setResult}
      inputExpanded={expanded}
      onInputExpandedChange={setExpanded}
      inputRef={inputRef}
      onModeToggle={() => {}}
      onOpenSettings={() => {}}
      onHideWindow={onHideWindow}
    />
  );
}

function renderPanel(initialQuery = "rough idea") {
  const onHideWindow = vi.fn();
  const launcherKeys = vi.fn();
  window.addEventListener("keydown", launcherKeys);
  render(
    <QueryClientProvider client={createQueryClient()}>
      <TooltipProvider>
        <Launcher onHideWindow={onHideWindow} initialQuery={initialQuery} />
      </TooltipProvider>
    </QueryClientProvider>,
  );
  return { onHideWindow, launcherKeys, cleanup: () => window.removeEventListener("keydown", launcherKeys) };
}

const field = () => screen.getByRole("textbox", { name: "Rough prompt" });
const layout = () => document.querySelector("[data-view=enhancer]")?.getAttribute("data-layout");
const key = (init: KeyboardEventInit) => fireEvent.keyDown(document.activeElement ?? document.body, init);
const ctrl = (letter: string, shiftKey = false) => key({ key: shiftKey ? letter.toUpperCase() : letter, ctrlKey: true, shiftKey });

beforeAll(() => import("@/features/enhancer/ResultEditor"));

let shell: FakeShell;
let launcher: ReturnType<typeof renderPanel> | undefined;
beforeEach(() => {
  vi.spyOn(console, "log").mockImplementation(() => {});
  shell = installFakeShell()
    .handle("track_event", () => null)
    .handle("getEnhancerMode", () => "creative")
    .handle("enhance_prompt", () => ({ text: "Improved prompt\nwith two lines" }));
});
afterEach(() => {
  launcher?.cleanup();
  vi.useRealTimers();
});

async function shown(initialQuery?: string) {
  launcher = renderPanel(initialQuery);
  await waitFor(() => expect(field()).toHaveFocus());
  return launcher;
}

async function enhanced() {
  launcher = await shown();
  await waitFor(() => expect(shell.callsOf("getEnhancerMode")).toHaveLength(1));
  fireEvent.keyDown(field(), { key: "Enter", ctrlKey: true });
  await waitFor(() => expect(layout()).toBe("result"));
  await screen.findByRole("button", { name: /^Copy/ });
  launcher.launcherKeys.mockClear();
  return launcher;
}

describe("enhancer panel", () => {
  it("Ctrl+Enter sends the text with the stored style and shows the result", async () => {
    await enhanced();
    expect(shell.callsOf("enhance_prompt")).toEqual([{ prompt: "rough idea", mode: "creative" }]);
    expect(screen.getByRole("button", { name: /Edit original/ })).toBeInTheDocument();
  });

  it("Ctrl+Enter with a blank text sends nothing", async () => {
    launcher = await shown("   ");
    fireEvent.keyDown(field(), { key: "Enter", ctrlKey: true });
    expect(screen.getByRole("button", { name: /Enhance/ })).toBeDisabled();
    await new Promise((resolve) => setTimeout(resolve, 50));
    expect(shell.callsOf("enhance_prompt")).toEqual([]);
    expect(layout()).toBe("input");
  });

  it("Ctrl+Shift+C copies the result, hides the window 500 ms later, and the launcher's keys never see it", async () => {
    const { onHideWindow, launcherKeys } = await enhanced();
    vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout"] });
    ctrl("c", true);
    await act(async () => vi.advanceTimersByTimeAsync(0));
    expect(shell.callsOf("plugin:clipboard-manager|write_text")).toEqual([{ text: "Improved prompt\nwith two lines" }]);
    expect(launcherKeys).not.toHaveBeenCalled();
    expect(screen.getByRole("button", { name: /Copied!/ })).toBeInTheDocument();

    await act(async () => vi.advanceTimersByTimeAsync(499));
    expect(onHideWindow).not.toHaveBeenCalled();
    await act(async () => vi.advanceTimersByTimeAsync(1));
    expect(onHideWindow).toHaveBeenCalledTimes(1);
  });

  it("leaves its keys to a dialog drawn over it", async () => {
    await enhanced();
    // As the page shell draws the update dialog beside the launcher's view.
    render(
      <Dialog open>
        <DialogContent aria-describedby={undefined}>
          <DialogTitle>Update available</DialogTitle>
        </DialogContent>
      </Dialog>,
    );
    await screen.findByRole("dialog");
    ctrl("n");
    ctrl("e");
    ctrl("c", true);
    await new Promise((resolve) => setTimeout(resolve, 50));
    expect(screen.getByRole("textbox", { name: "Rough prompt", hidden: true })).toHaveValue("rough idea");
    expect(layout()).toBe("result");
    expect(shell.callsOf("plugin:clipboard-manager|write_text")).toEqual([]);
  });

  it("leaves Ctrl+Shift+C to the launcher while there is no result", async () => {
    const { launcherKeys } = await shown();
    ctrl("c", true);
    expect(launcherKeys).toHaveBeenCalledTimes(1);
    expect(shell.callsOf("plugin:clipboard-manager|write_text")).toEqual([]);
    expect(layout()).toBe("input");
  });

  it("a click into the one-row field expands the input over the result; Ctrl+E brings the result back", async () => {
    const { launcherKeys } = await enhanced();
    act(() => field().focus());
    await waitFor(() => expect(layout()).toBe("input"));
    expect(document.querySelector("[data-slot=result-preview]")).toHaveTextContent(/^Improved prompt$/);
    expect(screen.getByRole("button", { name: "View result" })).toBeInTheDocument();

    ctrl("e");
    await waitFor(() => expect(layout()).toBe("result"));
    expect(launcherKeys).not.toHaveBeenCalled();
  });

  it("Ctrl+N during a run empties the text, and the run's result still comes", async () => {
    const reply = deferred<{ text: string }>();
    shell.handle("enhance_prompt", () => reply.promise);
    launcher = await shown();
    fireEvent.keyDown(field(), { key: "Enter", ctrlKey: true });
    await waitFor(() => expect(shell.callsOf("enhance_prompt")).toHaveLength(1));
    launcher.launcherKeys.mockClear();

    ctrl("n");
    expect(field()).toHaveValue("");
    expect(launcher.launcherKeys).not.toHaveBeenCalled();
    await act(async () => reply.resolve({ text: "Arrived after the clear" }));
    await waitFor(() => expect(layout()).toBe("result"));
    await screen.findByRole("button", { name: /^Copy/ });
  });
});

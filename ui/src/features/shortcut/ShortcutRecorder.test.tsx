import { act, fireEvent, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { type FakeShell, installFakeShell } from "@test/fake-shell";
import { renderInPage } from "@test/render";
import { ShortcutRecorder } from "./ShortcutRecorder";

// Only the recorder's own timer is faked; promises settle as usual.
beforeEach(() => {
  vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout"] });
});
afterEach(() => {
  vi.useRealTimers();
});

/** A backend that stores the shortcut it is given. */
function backend(stored: string | null = null): FakeShell {
  let shortcut = stored;
  return installFakeShell("settings")
    .handle("get_prompt_state", () => ({ prompts: [], global_shortcut: shortcut }))
    .handle("set_global_shortcut", (args) => {
      shortcut = args.shortcut as string;
      return { prompts: [], global_shortcut: shortcut };
    })
    .handle("set_shortcut_recording_state", () => null)
    .handle("track_event", () => null);
}

const settle = () => act(() => vi.advanceTimersByTimeAsync(0));
const wait = (ms: number) => act(() => vi.advanceTimersByTimeAsync(ms));
const recorder = () => document.querySelector<HTMLButtonElement>("[data-shortcut-recorder]")!;
const caps = () => [...recorder().querySelectorAll("[data-slot=kbd]")].map((cap) => cap.textContent);
const recordingFlags = (shell: FakeShell) => shell.callsOf("set_shortcut_recording_state").map((args) => args.recording);
const committed = (shell: FakeShell) => shell.callsOf("set_global_shortcut").map((args) => args.shortcut);

interface Press {
  key: string;
  code: string;
  ctrlKey?: boolean;
  altKey?: boolean;
  shiftKey?: boolean;
  metaKey?: boolean;
}
const press = (keys: Press) => fireEvent.keyDown(window, keys);
const release = (keys: Press) => fireEvent.keyUp(window, keys);
const CTRL_ALT_K: Press = { key: "k", code: "KeyK", ctrlKey: true, altKey: true };
const ALT_J: Press = { key: "j", code: "KeyJ", altKey: true };
const SUPER: Press = { key: "Super", code: "OSLeft" };
const CTRL_COMMA: Press = { key: ",", code: "Comma", ctrlKey: true };

interface Deferred {
  resolve: (value: unknown) => void;
  reject: (reason: unknown) => void;
}

async function startRecording(stored: string | null = null) {
  const shell = backend(stored);
  const view = renderInPage(<ShortcutRecorder />);
  await settle();
  fireEvent.click(recorder());
  await settle();
  return { shell, ...view };
}

describe("ShortcutRecorder at rest", () => {
  it.each([
    [null, ["Alt", "Super", "P"]],
    ["Control+Shift+Space", ["Ctrl", "Shift", "␣"]],
  ])("shows the stored shortcut %j as the key caps %j", async (stored, shown) => {
    backend(stored);
    renderInPage(<ShortcutRecorder />);
    await settle();
    expect(caps()).toEqual(shown);
    expect(recorder()).toHaveAttribute("data-shortcut-recorder", "idle");
  });
});

describe("ShortcutRecorder recording", () => {
  it("commits a combination 1000 ms after it and shows the new shortcut", async () => {
    const { shell } = await startRecording();
    expect(recordingFlags(shell).at(-1)).toBe(true);
    expect(recorder()).toHaveAttribute("data-backend-recording", "true");
    expect(caps()).toEqual(["Press keys..."]);
    expect(recorder()).toHaveAttribute("title", "Press Escape to cancel");

    press(CTRL_ALT_K);
    expect(caps()).toEqual(["Ctrl", "Alt", "K"]);
    await wait(999);
    expect(committed(shell)).toEqual([]);
    await wait(1);
    expect(committed(shell)).toEqual(["Control+Option+K"]);

    await vi.waitFor(() => expect(screen.getByText("Shortcut Updated")).toBeInTheDocument());
    // Named as the key caps name them; the report keeps the stored text.
    expect(screen.getByText("Global shortcut changed to Ctrl+Alt+K")).toBeInTheDocument();
    expect(shell.callsOf("track_event")).toContainEqual({
      eventName: "Shortcut Changed",
      properties: { new_shortcut: "Control+Option+K" },
    });
    expect(recordingFlags(shell).at(-1)).toBe(false);
    expect(recorder()).toHaveAttribute("data-shortcut-recorder", "idle");
    expect(caps()).toEqual(["Ctrl", "Alt", "K"]);
  });

  it("commits only the second of two combinations pressed within the delay, 1000 ms after it", async () => {
    const { shell } = await startRecording();
    press(CTRL_ALT_K);
    await wait(600);
    press(ALT_J);
    await wait(999);
    expect(committed(shell)).toEqual([]);
    await wait(1);
    expect(committed(shell)).toEqual(["Option+J"]);
  });

  it.each([
    ["a plain letter", { key: "p", code: "KeyP" }],
    ["a modifier alone", { key: "Shift", code: "ShiftLeft", shiftKey: true }],
    ["Control with Home", { key: "Home", code: "Home", ctrlKey: true }],
    ["a plain F5", { key: "F5", code: "F5" }],
  ])("keeps the candidate and its timer on %s", async (_case, keys) => {
    const { shell } = await startRecording();
    press(CTRL_ALT_K);
    await wait(500);
    press(keys);
    expect(caps()).toEqual(["Ctrl", "Alt", "K"]);
    await wait(500);
    expect(committed(shell)).toEqual(["Control+Option+K"]);
  });

  it.each([
    ["Escape", { key: "Escape", code: "Escape" }],
    ["Ctrl+Escape", { key: "Escape", code: "Escape", ctrlKey: true }],
  ])("%s cancels without committing", async (_case, keys) => {
    const { shell } = await startRecording("Option+Command+P");
    press(CTRL_ALT_K);
    press(keys);
    await wait(2000);
    expect(committed(shell)).toEqual([]);
    expect(recordingFlags(shell).at(-1)).toBe(false);
    expect(caps()).toEqual(["Alt", "Super", "P"]);
  });

  it("takes a click while recording as a cancel", async () => {
    const { shell } = await startRecording();
    press(CTRL_ALT_K);
    fireEvent.click(recorder());
    await wait(2000);
    expect(committed(shell)).toEqual([]);
    expect(recorder()).toHaveAttribute("data-shortcut-recorder", "idle");
  });

  it("counts Super as held from its key-down to its key-up, as WebKitGTK reports it", async () => {
    const { shell } = await startRecording();
    press(SUPER);
    press({ key: "k", code: "KeyK", altKey: true });
    expect(caps()).toEqual(["Super", "Alt", "K"]);
    release(SUPER);
    press(ALT_J);
    await wait(1000);
    expect(committed(shell)).toEqual(["Option+J"]);

    fireEvent.click(recorder());
    await settle();
    press(SUPER);
    press({ key: "p", code: "KeyP", altKey: true });
    await wait(1000);
    expect(committed(shell).at(-1)).toBe("Command+Option+P");
  });

  it("forgets a Super key released while the window had no focus", async () => {
    const { shell } = await startRecording();
    press(SUPER);
    fireEvent.blur(window);
    press(ALT_J);
    await wait(1000);
    expect(committed(shell)).toEqual(["Option+J"]);
  });

  it("keeps every key from the rest of the page: Ctrl+W is a candidate, Escape only cancels", async () => {
    const { shell } = await startRecording();
    const page = vi.fn();
    window.addEventListener("keydown", page);
    const ctrlW = fireEvent.keyDown(document.body, { key: "w", code: "KeyW", ctrlKey: true });
    expect(caps()).toEqual(["Ctrl", "W"]);
    const escape = fireEvent.keyDown(document.body, { key: "Escape", code: "Escape" });
    window.removeEventListener("keydown", page);

    // fireEvent's answer is false when the default was prevented.
    expect([ctrlW, escape]).toEqual([false, false]);
    expect(page).not.toHaveBeenCalled();
    await wait(2000);
    expect(committed(shell)).toEqual([]);
    expect(recorder()).toHaveAttribute("data-shortcut-recorder", "idle");
  });

  it("records further while a commit is under way and commits again", async () => {
    // A backend that takes its time to answer.
    const shell = backend().handle("set_global_shortcut", () => new Promise(() => {}));
    renderInPage(<ShortcutRecorder />);
    await settle();
    fireEvent.click(recorder());
    press(CTRL_ALT_K);
    await wait(1000);
    expect(committed(shell)).toEqual(["Control+Option+K"]);
    press(ALT_J);
    expect(caps()).toEqual(["Alt", "J"]);
    await wait(1000);
    expect(committed(shell)).toEqual(["Control+Option+K", "Option+J"]);
  });

  it.each([
    ["stored", (answer: Deferred) => answer.resolve({ prompts: [], global_shortcut: "Control+," })],
    ["refused", (answer: Deferred) => answer.reject("the keys are taken")],
  ])(
    "keeps a combination pressed while the previous one is being %s, and commits it 1000 ms after its press",
    async (_case, answerFirst) => {
      const answers: Deferred[] = [];
      const shell = backend();
      shell.handle("set_global_shortcut", (args) => {
        if (answers.length === 0) return new Promise((resolve, reject) => answers.push({ resolve, reject }));
        return { prompts: [], global_shortcut: args.shortcut };
      });
      renderInPage(<ShortcutRecorder />);
      await settle();
      fireEvent.click(recorder());
      await settle();
      press(CTRL_COMMA);
      await wait(1000);
      expect(committed(shell)).toEqual(["Control+,"]);
      press(CTRL_ALT_K);
      await wait(500);
      answerFirst(answers[0]!);
      await settle();
      expect(recorder()).toHaveAttribute("data-shortcut-recorder", "recording");
      expect(caps()).toEqual(["Ctrl", "Alt", "K"]);
      await wait(499);
      expect(committed(shell)).toEqual(["Control+,"]);
      await wait(1);
      expect(committed(shell)).toEqual(["Control+,", "Control+Option+K"]);
      await vi.waitFor(() => expect(recorder()).toHaveAttribute("data-shortcut-recorder", "idle"));
      expect(recordingFlags(shell).at(-1)).toBe(false);
    },
  );
});

describe("ShortcutRecorder failures", () => {
  it.each([
    ["the backend's text", "Failed to register shortcut: the keys are taken", "Failed to register shortcut: the keys are taken"],
    ["a failure without text", null, "Unknown error occurred"],
  ])("shows %s when the shortcut is refused and keeps the previous one", async (_case, failure, description) => {
    const { shell } = await startRecording("Option+Command+P");
    shell.handle("set_global_shortcut", () => Promise.reject(failure));
    press(CTRL_ALT_K);
    await wait(1000);
    await vi.waitFor(() => expect(screen.getByText("Failed to Update Shortcut")).toBeInTheDocument());
    expect(screen.getByText(description)).toBeInTheDocument();
    expect(recordingFlags(shell).at(-1)).toBe(false);
    expect(caps()).toEqual(["Alt", "Super", "P"]);
    expect(shell.callsOf("track_event")).toEqual([]);
  });

  it("only logs a recording flag the backend refuses, and records on", async () => {
    const errors = vi.spyOn(console, "error").mockImplementation(() => {});
    const shell = backend().handle("set_shortcut_recording_state", () => {
      throw "runtime stopped";
    });
    renderInPage(<ShortcutRecorder />);
    await settle();
    fireEvent.click(recorder());
    await settle();
    expect(errors).toHaveBeenCalledWith("Failed to update shortcut recording state:", "runtime stopped");
    press(CTRL_ALT_K);
    await wait(1000);
    expect(committed(shell)).toEqual(["Control+Option+K"]);
  });

  it.each([
    ["while recording", true],
    ["at rest", false],
  ])("clears the backend's flag when it goes away %s", async (_case, recordingFirst) => {
    const shell = backend();
    const { unmount } = renderInPage(<ShortcutRecorder />);
    await settle();
    if (recordingFirst) fireEvent.click(recorder());
    press(CTRL_ALT_K);
    await settle();
    const before = recordingFlags(shell).length;
    unmount();
    await wait(2000);
    expect(recordingFlags(shell).slice(before)).toEqual([false]);
    expect(committed(shell)).toEqual([]);
  });
});

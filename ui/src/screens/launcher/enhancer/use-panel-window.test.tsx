import { act, renderHook } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { type FakeShell, installFakeShell } from "@test/fake-shell";
import { usePanelWindow } from "./use-panel-window";

// A launcher window whose field fills all but CHROME pixels of it, and a
// text that lays out LINE pixels per CHARS_PER_LINE characters.
const CHROME = 200;
const LINE = 20;
const CHARS_PER_LINE = 40;

let frames: FrameRequestCallback[] = [];
let height = 320;
let shell: FakeShell;

beforeEach(() => {
  frames = [];
  height = 320;
  vi.stubGlobal("requestAnimationFrame", (callback: FrameRequestCallback) => frames.push(callback));
  vi.stubGlobal("cancelAnimationFrame", () => {});
  vi.spyOn(HTMLTextAreaElement.prototype, "scrollHeight", "get").mockImplementation(function (this: HTMLTextAreaElement) {
    return Math.max(1, Math.ceil(this.value.length / CHARS_PER_LINE)) * LINE;
  });
  const monitor = { scaleFactor: 1, workArea: { position: { x: 0, y: 0 }, size: { width: 1920, height: 1080 } } };
  shell = installFakeShell("main")
    .handle("plugin:window|inner_size", () => ({ width: 720, height }))
    .handle("plugin:window|scale_factor", () => 1)
    .handle("plugin:window|current_monitor", () => monitor)
    .handle("plugin:window|inner_position", () => ({ x: 0, y: 100 }))
    .handle("plugin:window|set_size", (args) => void (height = Number(args.height)));
});
afterEach(() => vi.unstubAllGlobals());

function launcherField(): HTMLTextAreaElement {
  const field = document.createElement("textarea");
  Object.defineProperty(field, "clientWidth", { get: () => 600 });
  Object.defineProperty(field, "clientHeight", { get: () => height - CHROME });
  field.getBoundingClientRect = () => new DOMRect(0, 0, 600, height - CHROME);
  return field;
}

/** Types `text` one key at a time, each key followed by its frame and the window calls it starts. */
async function type(follow: (field: HTMLTextAreaElement) => void, field: HTMLTextAreaElement, text: string) {
  for (const letter of text) {
    field.value += letter;
    follow(field);
    await act(async () => {
      for (const frame of frames.splice(0)) frame(0);
      await new Promise((resolve) => setTimeout(resolve, 0));
    });
  }
}

describe("the window following the enhancer input", () => {
  it("grows by the lines the text gains, and asks the window nothing for keys within a line", async () => {
    const { result } = renderHook(() => usePanelWindow(() => {}));
    const field = launcherField();
    const follow = result.current.followInput;

    await type(follow, field, "x".repeat(CHARS_PER_LINE));
    expect(shell.callsOf("plugin:window|inner_size")).toHaveLength(1);

    // The seventh line needs 20 pixels more than the 120-pixel field.
    await type(follow, field, "y".repeat(5 * CHARS_PER_LINE + 1));
    expect(height).toBe(340);
    // The first key at the new height finds the window fitting.
    await type(follow, field, "z");
    const asked = shell.callsOf("plugin:window|inner_size").length;
    await type(follow, field, "z".repeat(CHARS_PER_LINE - 3));
    expect(height).toBe(340);
    expect(shell.callsOf("plugin:window|inner_size")).toHaveLength(asked);

    await type(follow, field, "w".repeat(2));
    expect(height).toBe(360);
  });
});

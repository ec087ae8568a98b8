import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { type FakeShell, installFakeShell } from "@test/fake-shell";
import {
  animateWindowHeight,
  animateWindowSize,
  cancelWindowAnimation,
  isWindowAnimating,
  runAfterWindowAnimation,
} from "./window-animation";

// Animation frames under test control: each call of frame(t) runs the
// callbacks requested so far with the time stamp t.
let now = 0;
let frames = new Map<number, FrameRequestCallback>();
let nextFrame = 1;

function frame(time: number): void {
  now = time;
  const due = frames;
  frames = new Map();
  for (const callback of due.values()) callback(time);
}

beforeEach(() => {
  now = 1000;
  frames = new Map();
  vi.spyOn(performance, "now").mockImplementation(() => now);
  vi.stubGlobal("requestAnimationFrame", (callback: FrameRequestCallback) => {
    frames.set(nextFrame, callback);
    return nextFrame++;
  });
  vi.stubGlobal("cancelAnimationFrame", (id: number) => frames.delete(id));
});

afterEach(() => {
  cancelWindowAnimation();
  vi.unstubAllGlobals();
});

/** A launcher window of `width` x `height` logical pixels at scale 2. */
function launcher(width: number, height: number): FakeShell {
  return installFakeShell("main")
    .handle("plugin:window|inner_size", () => ({ width: width * 2, height: height * 2 }))
    .handle("plugin:window|scale_factor", () => 2);
}

const sizes = (shell: FakeShell) =>
  shell.callsOf("plugin:window|set_size").map(({ width, height, unit }) => {
    expect(unit).toBe("logical");
    return { width, height };
  });

describe("animateWindowSize", () => {
  it("eases out: from 720 x 680 to 720 x 320 it passes 720 x 410 at half time", async () => {
    const shell = launcher(720, 680);
    await animateWindowSize({ width: 720, height: 320 });
    expect(isWindowAnimating()).toBe(true);

    frame(now);
    frame(now + 110);
    expect(sizes(shell).at(-1)).toEqual({ width: 720, height: 410 });

    frame(now + 110);
    expect(sizes(shell).at(-1)).toEqual({ width: 720, height: 320 });
    expect(isWindowAnimating()).toBe(false);
    expect(frames.size).toBe(0);
  });

  it("sends no size when the window already has the target size", async () => {
    const shell = launcher(720, 680);
    await animateWindowSize({ width: 720.4, height: 679.5 });
    expect(frames.size).toBe(0);
    expect(sizes(shell)).toEqual([]);
    expect(isWindowAnimating()).toBe(false);
  });

  it("does nothing when the size cannot be read", async () => {
    const shell = launcher(720, 680).handle("plugin:window|inner_size", () => {
      throw "window not found";
    });
    await animateWindowSize({ width: 720, height: 320 });
    expect(frames.size).toBe(0);
    expect(sizes(shell)).toEqual([]);
  });

  it("does nothing outside the shell", async () => {
    await animateWindowSize({ width: 720, height: 320 });
    expect(frames.size).toBe(0);
  });

  it("a second animation cancels the first one's frame and starts from the current size", async () => {
    let height = 680;
    const shell = installFakeShell("main")
      .handle("plugin:window|inner_size", () => ({ width: 720, height }))
      .handle("plugin:window|scale_factor", () => 1)
      .handle("plugin:window|set_size", (args) => {
        height = args.height as number;
      });
    await animateWindowSize({ width: 720, height: 320 });
    frame(now);
    frame(now + 110);
    expect(height).toBe(410);

    await animateWindowSize({ width: 720, height: 680 });
    expect(frames.size).toBe(1);
    frame(now);
    frame(now + 220);
    expect(sizes(shell).at(-1)).toEqual({ width: 720, height: 680 });
    expect(sizes(shell).some((size) => (size as { height: number }).height < 410)).toBe(false);
  });
});

describe("animateWindowHeight", () => {
  it("moves only the height", async () => {
    const shell = launcher(600, 320);
    await animateWindowHeight(500, 100);
    frame(now);
    frame(now + 50);
    expect(sizes(shell).at(-1)).toEqual({ width: 600, height: 320 + 180 * 0.75 });
  });
});

describe("runAfterWindowAnimation", () => {
  it("calls back at the animation's end, or at once when none runs", async () => {
    vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout"] });
    try {
      launcher(720, 680);
      const atOnce = vi.fn();
      runAfterWindowAnimation(atOnce);
      expect(atOnce).toHaveBeenCalledTimes(1);

      await animateWindowSize({ width: 720, height: 320 });
      const atEnd = vi.fn();
      const cancelled = vi.fn();
      runAfterWindowAnimation(atEnd);
      runAfterWindowAnimation(cancelled)();
      vi.advanceTimersByTime(219);
      expect(atEnd).not.toHaveBeenCalled();
      vi.advanceTimersByTime(1);
      expect(atEnd).toHaveBeenCalledTimes(1);
      expect(cancelled).not.toHaveBeenCalled();
    } finally {
      vi.useRealTimers();
    }
  });
});

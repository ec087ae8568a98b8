// The one page-wide window-size animation: the launcher's mode switch and the
// enhancer panel share it, so starting one cancels the other's pending frame.
import { isInShell } from "@/shell/bridge";
import { type Size, getCurrentWindow } from "@/shell/windows";
import { readWindowSize } from "./window-size";

const DEFAULT_DURATION_MS = 220;

let pendingFrame: number | null = null;
/** On the page's high-resolution clock; 0 when no animation is running. */
let endTime = 0;
// Counts started animations, so one still reading the window size gives way
// to a later one instead of animating as well.
let generation = 0;

const easeOut = (progress: number) => 1 - (1 - progress) ** 2;

async function animate(target: (start: Size) => Size, duration: number): Promise<void> {
  if (!isInShell()) return;
  const current = getCurrentWindow();
  cancelWindowAnimation();
  const run = ++generation;
  endTime = performance.now() + duration;

  const start = await readWindowSize();
  if (start === null) {
    if (run === generation) endTime = 0;
    return;
  }
  if (run !== generation) return;

  const end = target(start);
  if (Math.abs(end.width - start.width) < 1 && Math.abs(end.height - start.height) < 1) {
    endTime = 0;
    return;
  }

  const startTime = performance.now();
  const step = (time: number) => {
    const progress = Math.min(1, (time - startTime) / duration);
    const eased = easeOut(progress);
    current
      .setSize({
        width: start.width + (end.width - start.width) * eased,
        height: start.height + (end.height - start.height) * eased,
      })
      .catch(() => {});
    if (progress < 1) {
      pendingFrame = requestAnimationFrame(step);
    } else {
      pendingFrame = null;
      endTime = 0;
    }
  };
  pendingFrame = requestAnimationFrame(step);
}

/** Eases the current window to `target` (logical pixels). */
export function animateWindowSize(target: Size, duration = DEFAULT_DURATION_MS): Promise<void> {
  return animate(() => target, duration);
}

/** Eases only the height; the width stays where it is. */
export function animateWindowHeight(height: number, duration = DEFAULT_DURATION_MS): Promise<void> {
  return animate((start) => ({ width: start.width, height }), duration);
}

export function cancelWindowAnimation(): void {
  if (pendingFrame === null) return;
  cancelAnimationFrame(pendingFrame);
  pendingFrame = null;
  endTime = 0;
}

/** Calls back when the running animation ends (at once when none runs); returns a canceller. */
export function runAfterWindowAnimation(callback: () => void): () => void {
  const remaining = endTime - performance.now();
  if (remaining <= 0) {
    callback();
    return () => {};
  }
  const timer = setTimeout(callback, remaining);
  return () => clearTimeout(timer);
}

export function isWindowAnimating(): boolean {
  return pendingFrame !== null || performance.now() < endTime;
}

const windowAnimation = {
  animateWindowSize,
  animateWindowHeight,
  cancelWindowAnimation,
  runAfterWindowAnimation,
  isWindowAnimating,
};

/** The shared animation's operations. */
export function useWindowAnimation() {
  return windowAnimation;
}

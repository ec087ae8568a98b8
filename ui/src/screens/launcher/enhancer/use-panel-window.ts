// The launcher window's height as the enhancer panel drives it: following
// the input's text, fitting a result, and back. Only the height changes;
// failing window calls leave the window as it is.
import { useCallback, useEffect, useMemo, useRef } from "react";
import { readWindowSize, setWindowSize, useWindowAnimation } from "@/features/window";
import { type Size, getCurrentWindow } from "@/shell/windows";
import { type MeasuredProperty, useMeasureBox } from "@/lib/measure-box";
import { INPUT_BASE_HEIGHT, inputWindowHeight, resultWindowHeight, roomBelow, screenHeight } from "./window-fit";

const FIELD_PROPERTIES: readonly MeasuredProperty[] = [
  "width",
  "font",
  "letterSpacing",
  "padding",
  "border",
  "boxSizing",
  "lineHeight",
  "wordBreak",
  "overflowWrap",
  "tabSize",
];

async function currentScreenHeight(base: number): Promise<number> {
  try {
    return screenHeight(await getCurrentWindow().currentMonitor(), base);
  } catch {
    return screenHeight(null, base);
  }
}

async function roomBelowWindowTop(): Promise<number> {
  try {
    const current = getCurrentWindow();
    const [monitor, top] = await Promise.all([current.currentMonitor(), current.innerPosition()]);
    return roomBelow(monitor, top, INPUT_BASE_HEIGHT);
  } catch {
    return screenHeight(null, INPUT_BASE_HEIGHT);
  }
}

const setWindowHeight = (size: Size, height: number) => setWindowSize({ width: size.width, height });

export interface ResultBlocks {
  inputBlock: number;
  footer: number;
  /** The result's height with the result area's padding; 0 when there is nothing to fit. */
  content: number;
}

export function usePanelWindow(onInputScrolls: (scrolls: boolean) => void) {
  const { animateWindowHeight, cancelWindowAnimation, isWindowAnimating, runAfterWindowAnimation } = useWindowAnimation();
  const measure = useMeasureBox();
  const heights = useRef({
    input: null as number | null,
    inputWindow: null as number | null,
    collapsed: null as number | null,
    lastResult: null as number | null,
    animateNext: false,
  });
  // A newer text change cancels the pending frame and an apply still waiting.
  const pending = useRef({ frame: 0, cancelWait: () => {}, generation: 0 });
  // The text's and the field's heights the window last fitted: a key that
  // changes neither (most keys: the line only grows) asks the window nothing.
  const fitted = useRef<{ needed: number; fieldHeight: number } | null>(null);

  const cancelFollow = useCallback(() => {
    cancelAnimationFrame(pending.current.frame);
    pending.current.cancelWait();
    pending.current.generation += 1;
  }, []);
  useEffect(() => cancelFollow, [cancelFollow]);

  const followInput = useCallback(
    (field: HTMLTextAreaElement | null) => {
      cancelFollow();
      const generation = pending.current.generation;
      const stale = () => generation !== pending.current.generation;
      pending.current.frame = requestAnimationFrame(async () => {
        if (field === null || field.clientWidth === 0 || field.clientHeight === 0) return;
        const needed = measure(field.value, field, FIELD_PROPERTIES);
        const fieldHeight = field.getBoundingClientRect().height;
        if (fitted.current?.needed === needed && fitted.current.fieldHeight === fieldHeight) return;
        fitted.current = null;
        const size = await readWindowSize();
        if (size === null || stale()) return;
        const fit = { fieldHeight, needed, current: size.height };
        const unbounded = inputWindowHeight({ ...fit, room: Infinity });
        const target = inputWindowHeight({ ...fit, room: await roomBelowWindowTop() });
        if (stale()) return;
        onInputScrolls(target < unbounded);
        if (Math.abs(size.height - target) < 1) {
          heights.current.input = size.height;
          fitted.current = { needed, fieldHeight };
          return;
        }
        const apply = () => {
          if (heights.current.animateNext) {
            heights.current.animateNext = false;
            void animateWindowHeight(target);
          } else {
            void setWindowHeight(size, target);
          }
          heights.current.input = target;
          heights.current.collapsed = target;
        };
        if (isWindowAnimating()) pending.current.cancelWait = runAfterWindowAnimation(apply);
        else apply();
      });
    },
    [animateWindowHeight, cancelFollow, isWindowAnimating, measure, onInputScrolls, runAfterWindowAnimation],
  );

  /** Entering the input layout: its measured block is the collapsed height, the window's the input window height. */
  const enterInputLayout = useCallback((inputBlockHeight: number | null) => {
    heights.current.lastResult = null;
    fitted.current = null;
    if (inputBlockHeight !== null && inputBlockHeight > 0) heights.current.collapsed = Math.ceil(inputBlockHeight);
    void readWindowSize().then((size) => {
      if (size !== null) heights.current.inputWindow = size.height;
    });
  }, []);

  const fitResult = useCallback(async ({ inputBlock, footer, content }: ResultBlocks) => {
    if (content <= 0) return;
    const base = heights.current.collapsed ?? heights.current.inputWindow ?? INPUT_BASE_HEIGHT;
    const size = await readWindowSize();
    if (size === null) return;
    const target = resultWindowHeight({ base, inputBlock, footer, content, screen: await currentScreenHeight(base) });
    const last = heights.current.lastResult;
    if (last !== null && Math.abs(last - target) < 1) return;
    heights.current.lastResult = target;
    fitted.current = null;
    if (Math.abs(size.height - target) >= 1) void setWindowHeight(size, target);
  }, []);

  /** Enhance: the window's height now is the one to come back to. */
  const rememberInputHeight = useCallback(() => {
    void readWindowSize().then((size) => {
      if (size !== null) heights.current.input = size.height;
    });
  }, []);

  /** Clear: back to the remembered input height at once. */
  const restoreInputHeight = useCallback(async () => {
    cancelWindowAnimation();
    const size = await readWindowSize();
    if (size === null) return;
    const height = heights.current.input ?? INPUT_BASE_HEIGHT;
    heights.current.collapsed = height;
    fitted.current = null;
    void setWindowHeight(size, height);
  }, [cancelWindowAnimation]);

  const animateNextChange = useCallback(() => {
    heights.current.animateNext = true;
  }, []);

  return useMemo(
    () => ({ followInput, enterInputLayout, fitResult, rememberInputHeight, restoreInputHeight, animateNextChange }),
    [followInput, enterInputLayout, fitResult, rememberInputHeight, restoreInputHeight, animateNextChange],
  );
}

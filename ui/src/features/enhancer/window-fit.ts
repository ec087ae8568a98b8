// The heights the enhancer panel gives the launcher window, in logical pixels.
import type { Monitor } from "@/shell/windows";

/** The window's height in the input layout with a short text. */
export const INPUT_BASE_HEIGHT = 320;
/** The result layout never makes the window taller than this. */
export const RESULT_HEIGHT_CAP = 680;

/** The monitor's work area height in logical pixels; without a monitor, room for a short result. */
export function screenHeight(monitor: Monitor | null, base: number): number {
  if (monitor === null || !(monitor.scaleFactor > 0)) return base + 400;
  return monitor.workArea.size.height / monitor.scaleFactor;
}

export interface InputFit {
  /** The field's height as laid out now. */
  fieldHeight: number;
  /** The height the field's text needs. */
  needed: number;
  /** The window's height now. */
  current: number;
  screen: number;
}

/**
 * The window height at which the field shows its whole text: the base
 * height plus what the text needs beyond the field's height at the base.
 * It grows no taller than the work area; beyond that the field scrolls.
 */
export function inputWindowHeight({ fieldHeight, needed, current, screen }: InputFit): number {
  const fieldAtBase = Math.max(1, fieldHeight - (current - INPUT_BASE_HEIGHT));
  const target = INPUT_BASE_HEIGHT + (Math.max(fieldAtBase, needed) - fieldAtBase);
  return Math.min(target, Math.max(INPUT_BASE_HEIGHT, screen));
}

export interface ResultFit {
  /** The input layout's height, the least the result layout takes. */
  base: number;
  inputBlock: number;
  footer: number;
  /** The result's height with the result area's padding. */
  content: number;
  screen: number;
}

/** The window height that shows the result, up to 680 or 85 % of the screen, never below the base. */
export function resultWindowHeight({ base, inputBlock, footer, content, screen }: ResultFit): number {
  const cap = Math.min(RESULT_HEIGHT_CAP, Math.max(base, 0.85 * screen));
  return Math.min(cap, Math.max(base, inputBlock + footer + content));
}

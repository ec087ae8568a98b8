// The heights the enhancer panel gives the launcher window, in logical pixels.
import type { Monitor, Position } from "@/shell/windows";

/** The window's height in the input layout with a short text. */
export const INPUT_BASE_HEIGHT = 320;
/** The result layout never makes the window taller than this. */
export const RESULT_HEIGHT_CAP = 680;

/** The monitor's work area height in logical pixels; without a monitor, room for a short result. */
export function screenHeight(monitor: Monitor | null, base: number): number {
  if (monitor === null || !(monitor.scaleFactor > 0)) return base + 400;
  return monitor.workArea.size.height / monitor.scaleFactor;
}

/**
 * The room from the window's top edge (physical `top`) down to the end of
 * the monitor's work area, in logical pixels; without a monitor, as above.
 */
export function roomBelow(monitor: Monitor | null, top: Position, base: number): number {
  if (monitor === null || !(monitor.scaleFactor > 0)) return screenHeight(null, base);
  const { position, size } = monitor.workArea;
  return (position.y + size.height - Math.max(top.y, position.y)) / monitor.scaleFactor;
}

export interface InputFit {
  /** The field's height as laid out now. */
  fieldHeight: number;
  /** The height the field's text needs. */
  needed: number;
  /** The window's height now. */
  current: number;
  /** The room the work area leaves below the window's top. */
  room: number;
}

/**
 * The window height at which the field shows its whole text: the base
 * height plus what the text needs beyond the field's height at the base.
 * It grows no further than the work area allows; beyond that the field scrolls.
 */
export function inputWindowHeight({ fieldHeight, needed, current, room }: InputFit): number {
  const fieldAtBase = Math.max(1, fieldHeight - (current - INPUT_BASE_HEIGHT));
  const target = INPUT_BASE_HEIGHT + (Math.max(fieldAtBase, needed) - fieldAtBase);
  return Math.min(target, Math.max(INPUT_BASE_HEIGHT, room));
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

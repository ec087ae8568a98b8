// A hidden, off-screen text box that tells how tall a text lays out with
// another element's font and width: the panel sizes its window by it.
import { useCallback, useEffect, useRef } from "react";

const HIDDEN_STYLE: Partial<CSSStyleDeclaration> = {
  position: "absolute",
  top: "-9999px",
  left: "-9999px",
  height: "0",
  minHeight: "0",
  visibility: "hidden",
  overflow: "hidden",
  resize: "none",
  whiteSpace: "pre-wrap",
};

/** The properties copied from the element whose text is measured. */
export type MeasuredProperty =
  | "width"
  | "font"
  | "letterSpacing"
  | "padding"
  | "border"
  | "boxSizing"
  | "lineHeight"
  | "wordBreak"
  | "overflowWrap"
  | "tabSize";

function createBox(): HTMLTextAreaElement {
  const box = document.createElement("textarea");
  Object.assign(box.style, HIDDEN_STYLE);
  box.tabIndex = -1;
  box.readOnly = true;
  box.setAttribute("aria-hidden", "true");
  document.body.appendChild(box);
  return box;
}

/** One measuring box per view, made on first use and removed with the view. */
export function useMeasureBox() {
  const box = useRef<HTMLTextAreaElement | null>(null);
  useEffect(
    () => () => {
      box.current?.remove();
      box.current = null;
    },
    [],
  );

  /** The scroll height of `text` laid out like `like`, with the listed properties copied. */
  return useCallback((text: string, like: HTMLElement, properties: readonly MeasuredProperty[], width?: number) => {
    box.current ??= createBox();
    const style = getComputedStyle(like);
    for (const property of properties) box.current.style[property] = style[property];
    if (width !== undefined) box.current.style.width = `${Math.max(1, width)}px`;
    box.current.value = text;
    return box.current.scrollHeight;
  }, []);
}

// The page's own window: its frame, hiding with the focus given back, size animation.
export { restorePreviousApp } from "./api";
export { useHideWindow, useWindowVisibility } from "./use-window-visibility";
export * from "./window-animation";
export { WindowFrame } from "./window-frame";

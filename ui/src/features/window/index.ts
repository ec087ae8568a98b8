// The page's own window: its frame, hiding with the focus given back, size
// animation, and whether the desktop shows through it.
export { restorePreviousApp } from "./api";
export { useSeeThrough } from "./use-see-through";
export { useHideWindow, useWindowVisibility } from "./use-window-visibility";
export * from "./window-animation";
export { WindowFrame } from "./window-frame";

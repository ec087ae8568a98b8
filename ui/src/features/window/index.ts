// The page's own window: its frame, hiding with the focus given back or left
// where the user put it, its size read, set and animated, and whether the
// desktop shows through it.
export { useSeeThrough } from "./use-see-through";
export { useHideWindow, useWindowVisibility } from "./use-window-visibility";
export * from "./window-animation";
export { WindowFrame } from "./window-frame";
export { readWindowSize, setWindowSize } from "./window-size";

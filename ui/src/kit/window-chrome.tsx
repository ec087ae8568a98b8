// The windows are frameless: invisible strips along the edges (12 px thick,
// 8 px in from the corners) move the window, 8 px corner grips resize it.
// Their parent must be the positioned surface that fills the window. The
// shell's page script moves the window from elements with the drag mark; the
// grips hand their corner to the caller, which starts the resize.
export type ResizeCorner = "NorthWest" | "NorthEast" | "SouthWest" | "SouthEast";

const CHROME = "absolute pointer-events-auto select-none";

const strips = [
  { edge: "top", className: "top-0 left-2 right-2 h-3" },
  { edge: "bottom", className: "bottom-0 left-2 right-2 h-3" },
  { edge: "left", className: "left-0 top-2 bottom-2 w-3" },
  { edge: "right", className: "right-0 top-2 bottom-2 w-3" },
] as const;

const grips: readonly { direction: ResizeCorner; className: string }[] = [
  { direction: "NorthWest", className: "top-0 left-0 cursor-nw-resize" },
  { direction: "NorthEast", className: "top-0 right-0 cursor-ne-resize" },
  { direction: "SouthWest", className: "bottom-0 left-0 cursor-sw-resize" },
  { direction: "SouthEast", className: "bottom-0 right-0 cursor-se-resize" },
];

export function WindowChrome({ onResizeStart }: { onResizeStart: (corner: ResizeCorner) => void }) {
  return (
    <>
      {strips.map(({ edge, className }) => (
        <div
          key={edge}
          aria-hidden="true"
          data-chrome={`${edge}-strip`}
          data-drag-region="true"
          className={`${CHROME} z-20 cursor-move ${className}`}
        />
      ))}
      {grips.map(({ direction, className }) => (
        <div
          key={direction}
          aria-hidden="true"
          data-chrome={`${direction}-grip`}
          className={`${CHROME} z-30 size-2 ${className}`}
          // The grips resize whichever button is pressed.
          onMouseDown={() => onResizeStart(direction)}
        />
      ))}
    </>
  );
}

import { type ResizeCorner, WindowChrome } from "@/kit/window-chrome";
import { isInShell } from "@/shell/bridge";
import { getCurrentWindow } from "@/shell/windows";

function startResize(corner: ResizeCorner): void {
  if (!isInShell()) return;
  getCurrentWindow()
    .startResizeDragging(corner)
    .catch(() => {});
}

/** The frameless window's drag strips and resize grips, wired to this window. */
export function WindowFrame() {
  return <WindowChrome onResizeStart={startResize} />;
}

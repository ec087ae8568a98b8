import { type ResizeCorner, WindowChrome } from "@/kit/window-chrome";
import { isInShell } from "@/shell/bridge";
import { getCurrentWindow } from "@/shell/windows";

function startResize(corner: ResizeCorner): void {
  if (!isInShell()) return;
  getCurrentWindow()
    .startResizeDragging(corner)
    .catch(() => {});
}

/**
 * The frameless window's drag strips and resize grips, wired to this window.
 * Where nothing shows through it (`seeThrough` false, see useSeeThrough),
 * also its 1 px edge, above every layer of the page: a dialog's dimming
 * must not take the window's end against the desktop away.
 */
export function WindowFrame({ seeThrough = true }: { seeThrough?: boolean }) {
  return (
    <>
      <WindowChrome onResizeStart={startResize} />
      {!seeThrough && (
        <div aria-hidden="true" data-chrome="border" className="pointer-events-none fixed inset-0 z-[100] border border-white/20" />
      )}
    </>
  );
}

// The page's own window size in logical pixels, read and set. Outside the
// shell there is no window: nothing is read and nothing set.
import { isInShell } from "@/shell/bridge";
import { type Size, getCurrentWindow } from "@/shell/windows";

/** The window's logical size, or null outside the shell or when it cannot be read. */
export async function readWindowSize(): Promise<Size | null> {
  if (!isInShell()) return null;
  try {
    const current = getCurrentWindow();
    const [inner, scale] = await Promise.all([current.innerSize(), current.scaleFactor()]);
    return { width: inner.width / scale, height: inner.height / scale };
  } catch {
    return null;
  }
}

/** Sizes the window at once; a failing call leaves it as it is. */
export async function setWindowSize(size: Size): Promise<void> {
  if (!isInShell()) return;
  await getCurrentWindow()
    .setSize(size)
    .catch(() => {});
}

import { useState } from "react";
import { isInShell } from "@/shell/bridge";
import { loggedRegistration } from "@/shell/events";
import { useShellListeners } from "@/shell/use-shell-listeners";
import { WindowEvents, getCurrentWindow } from "@/shell/windows";

/**
 * Whether this window's transparent pixels show what lies behind it. Without
 * a compositing manager they come out black, so a view then draws an opaque
 * surface that fills the window. Follows the screen as a compositor starts
 * or stops; see-through until the shell has said otherwise.
 */
export function useSeeThrough(): boolean {
  const [seeThrough, setSeeThrough] = useState(true);

  useShellListeners(() => {
    if (!isInShell()) return [];
    const current = getCurrentWindow();
    // Listening first: a change between the answer and the listener is not lost.
    const changes = loggedRegistration(
      current.listen<boolean>(WindowEvents.seeThrough, (event) => setSeeThrough(event.payload !== false)),
      "Failed to listen for the window's see-through state:",
    );
    void changes.then(() =>
      current.isSeeThrough().then(
        (state) => setSeeThrough(state),
        (error: unknown) => console.debug("Failed to read the window's see-through state:", error),
      ),
    );
    return [changes];
  }, []);

  return seeThrough;
}

import { useCallback, useEffect, useLayoutEffect, useRef } from "react";
import { isInShell } from "@/shell/bridge";
import { loggedRegistration } from "@/shell/events";
import { useShellListeners } from "@/shell/use-shell-listeners";
import { getCurrentWindow } from "@/shell/windows";
import { holdQuit, quitApp } from "./api";

/** What the backend sends a page that holds the quit when the user quits. */
export const QUIT_REQUESTED = "app://quit-requested";

const logged = (call: Promise<void>, failure: string) => call.catch((error: unknown) => console.error(failure, error));

/**
 * Holds the quit while `held` (this page has typed text that quitting would
 * lose): a quit then shows the launcher and asks this page, which puts the
 * question to the user with `ask` and answers by holding again. A quit that
 * finds nothing held any more goes on. `discardAndQuit` is the user's
 * choice to lose the text: it lets go, then quits.
 */
export function useQuitHold(held: boolean, ask: () => void): { discardAndQuit: () => void } {
  const latest = useRef({ held, ask });
  useLayoutEffect(() => {
    latest.current = { held, ask };
  });

  useEffect(() => {
    if (!held || !isInShell()) return;
    void logged(holdQuit(true), "Failed to hold the quit:");
    return () => void logged(holdQuit(false), "Failed to let the quit go:");
  }, [held]);

  useShellListeners(() => {
    if (!isInShell()) return [];
    return [
      loggedRegistration(
        getCurrentWindow().listen(QUIT_REQUESTED, () => {
          if (!latest.current.held) return void logged(quitApp(), "Failed to quit:");
          latest.current.ask();
          void logged(holdQuit(true), "Failed to answer the quit:");
        }),
        "Failed to listen for quit requests:",
      ),
    ];
  }, []);

  const discardAndQuit = useCallback(() => void logged(holdQuit(false).then(quitApp), "Failed to quit:"), []);
  return { discardAndQuit };
}

import { useMutation } from "@tanstack/react-query";
import { useCallback } from "react";
import { restorePreviousApp } from "./api";
import { windowMutationKeys } from "./keys";
import { isInShell } from "@/shell/bridge";
import { loggedRegistration } from "@/shell/events";
import { useShellListeners } from "@/shell/use-shell-listeners";
import { WindowEvents, getCurrentWindow } from "@/shell/windows";

interface WindowVisibilityOptions {
  /** Read when the focus-lost event arrives: an open dialog keeps the window shown. */
  isDialogOpen: boolean;
  onFocus: () => void;
  onSettingsOpen: () => void;
}

/**
 * Hides the launcher and gives the focus back to the application that was in
 * front before; passes the window's focus and "settings://open" on.
 */
export function useWindowVisibility({ isDialogOpen, onFocus, onSettingsOpen }: WindowVisibilityOptions) {
  // The mutation runs its function only after a few asynchronous steps, so
  // the hide is asked for inside it, right after the focus request: the
  // backend activates the previous application while the window hides.
  const { mutate: restoreFocusAndHide } = useMutation({
    mutationKey: windowMutationKeys.restorePreviousApp,
    mutationFn: () => {
      const restored = restorePreviousApp();
      getCurrentWindow()
        .hide()
        .catch(() => {});
      return restored;
    },
    retry: false,
    onError: (error) => console.debug("Failed to restore previous app focus:", error),
  });

  const hideWindow = useCallback(() => {
    if (isInShell()) restoreFocusAndHide();
  }, [restoreFocusAndHide]);

  useShellListeners(() => {
    if (!isInShell()) return [];
    const current = getCurrentWindow();
    return [
      loggedRegistration(current.listen(WindowEvents.focus, onFocus), "Failed to listen for window focus:"),
      loggedRegistration(
        current.listen(WindowEvents.blur, () => {
          if (!isDialogOpen) hideWindow();
        }),
        "Failed to listen for window focus loss:",
      ),
      loggedRegistration(current.listen("settings://open", onSettingsOpen), "Failed to listen for settings requests:"),
    ];
  }, [isDialogOpen, onFocus, onSettingsOpen, hideWindow]);

  return { hideWindow };
}

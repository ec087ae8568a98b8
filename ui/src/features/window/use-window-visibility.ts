import { useMutation } from "@tanstack/react-query";
import { useCallback, useLayoutEffect, useRef } from "react";
import { restorePreviousApp } from "./api";
import { windowMutationKeys } from "./keys";
import { isInShell } from "@/shell/bridge";
import { loggedRegistration } from "@/shell/events";
import { useShellListeners } from "@/shell/use-shell-listeners";
import { type FocusLoss, WindowEvents, getCurrentWindow } from "@/shell/windows";

interface WindowVisibilityOptions {
  /** Asked when the focus-lost event arrives: an open dialog keeps the window shown. */
  isDialogOpen: () => boolean;
  onFocus: () => void;
  /** A focus loss is hiding the window (not when an open dialog kept it shown). */
  onHiddenByFocusLoss?: () => void;
  onSettingsOpen: () => void;
}

/**
 * Hides the launcher and gives the focus back to the application that was in
 * front before it.
 */
export function useHideWindow(): () => void {
  const hideAfter = useHideAfter();
  return useCallback(() => hideAfter({}), [hideAfter]);
}

/**
 * `useHideWindow`'s hide, for the loss of focus it names: a window shown
 * again before the hide arrives stays shown and keeps the focus.
 */
function useHideAfter(): (lostFocus: FocusLoss) => void {
  // The mutation runs its function only after a few asynchronous steps, so
  // the hide is asked for inside it, right after the focus request: the
  // backend activates the previous application while the window hides.
  const { mutate: restoreFocusAndHide } = useMutation({
    mutationKey: windowMutationKeys.restorePreviousApp,
    mutationFn: (lostFocus: FocusLoss) => {
      const restored = restorePreviousApp(lostFocus.timesShown);
      getCurrentWindow()
        .hide(lostFocus.timesShown)
        .catch(() => {});
      return restored;
    },
    retry: false,
    onError: (error) => console.debug("Failed to restore previous app focus:", error),
  });

  return useCallback(
    (lostFocus: FocusLoss) => {
      if (isInShell()) restoreFocusAndHide(lostFocus);
    },
    [restoreFocusAndHide],
  );
}

/**
 * `hideWindow`, and the window's focus, focus loss and "settings://open"
 * passed on to the launcher.
 */
export function useWindowVisibility({ isDialogOpen, onFocus, onHiddenByFocusLoss, onSettingsOpen }: WindowVisibilityOptions) {
  const hideAfter = useHideAfter();
  const hideWindow = useCallback(() => hideAfter({}), [hideAfter]);

  // Registered once: re-registering on every change would leave moments
  // without a listener, in which a focus loss goes unseen.
  const latest = useRef({ isDialogOpen, onFocus, onHiddenByFocusLoss, onSettingsOpen, hideAfter });
  useLayoutEffect(() => {
    latest.current = { isDialogOpen, onFocus, onHiddenByFocusLoss, onSettingsOpen, hideAfter };
  });

  useShellListeners(() => {
    if (!isInShell()) return [];
    const current = getCurrentWindow();
    return [
      loggedRegistration(
        current.listen(WindowEvents.focus, () => latest.current.onFocus()),
        "Failed to listen for window focus:",
      ),
      loggedRegistration(
        current.listen<FocusLoss | null>(WindowEvents.blur, (event) => {
          if (latest.current.isDialogOpen()) return;
          latest.current.onHiddenByFocusLoss?.();
          latest.current.hideAfter({ timesShown: event.payload?.timesShown });
        }),
        "Failed to listen for window focus loss:",
      ),
      loggedRegistration(
        current.listen("settings://open", () => latest.current.onSettingsOpen()),
        "Failed to listen for settings requests:",
      ),
    ];
  }, []);

  return { hideWindow };
}

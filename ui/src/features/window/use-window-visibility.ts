import { useMutation } from "@tanstack/react-query";
import { useCallback, useLayoutEffect, useRef } from "react";
import { forgetPreviousApp, restorePreviousApp } from "./api";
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

  return useCallback(() => {
    if (isInShell()) restoreFocusAndHide();
  }, [restoreFocusAndHide]);
}

/**
 * The hide for the loss of focus it names: the focus stays where the user
 * put it, and a window shown again before the hide arrives stays shown.
 */
function hideAfterFocusLoss(timesShown: number | undefined): void {
  if (!isInShell()) return;
  forgetPreviousApp(timesShown).catch((error) => console.debug("Failed to forget the previous app:", error));
  getCurrentWindow()
    .hide(timesShown)
    .catch(() => {});
}

/**
 * `hideWindow`, and the window's focus, focus loss and "settings://open"
 * passed on to the launcher.
 */
export function useWindowVisibility({ isDialogOpen, onFocus, onHiddenByFocusLoss, onSettingsOpen }: WindowVisibilityOptions) {
  const hideWindow = useHideWindow();

  // Registered once: re-registering on every change would leave moments
  // without a listener, in which a focus loss goes unseen.
  const latest = useRef({ isDialogOpen, onFocus, onHiddenByFocusLoss, onSettingsOpen });
  useLayoutEffect(() => {
    latest.current = { isDialogOpen, onFocus, onHiddenByFocusLoss, onSettingsOpen };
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
          // The program's own window (the settings window opening) never
          // hides the launcher, however late the dialog guard is told.
          if (event.payload?.toOwnWindow || latest.current.isDialogOpen()) return;
          latest.current.onHiddenByFocusLoss?.();
          hideAfterFocusLoss(event.payload?.timesShown);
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

import { useEffect, useRef } from "react";
import { isInShell } from "@/shell/bridge";
import { emitTo, loggedRegistration, removeWhenRegistered } from "@/shell/events";
import { type WindowHandle, getCurrentWindow } from "@/shell/windows";
import { LAUNCHER_LABEL, SettingsWindowEvents } from "./window-labels";

function isCloseKey(event: KeyboardEvent): boolean {
  const key = event.key.toLowerCase();
  return key === "escape" || (key === "w" && (event.ctrlKey || event.metaKey));
}

/** Closes the settings window; the close request then tells the launcher. */
export function closeSettingsWindow(): void {
  if (!isInShell()) return;
  getCurrentWindow()
    .close()
    .catch(() => {});
}

export function minimizeSettingsWindow(): void {
  if (!isInShell()) return;
  getCurrentWindow()
    .minimize()
    .catch(() => {});
}

/**
 * The settings window's side: tells the launcher when this window opens and
 * when it is asked to close (so the launcher does not hide on losing the
 * focus meanwhile), and closes the window on Escape and Ctrl+W. A key that
 * a dialog or list already handled (its default prevented) is left alone, so
 * closing the feedback dialog with Escape keeps the window and what was typed.
 */
export function useSettingsWindowLifecycle(): void {
  const announced = useRef(false);

  useEffect(() => {
    if (!isInShell()) return;
    let current: WindowHandle;
    try {
      current = getCurrentWindow();
    } catch (error) {
      console.error("Failed to access settings window:", error);
      return;
    }
    if (!announced.current) {
      announced.current = true;
      emitTo(LAUNCHER_LABEL, SettingsWindowEvents.opened).catch(() => {});
    }
    const closeRequest = loggedRegistration(
      current.onCloseRequested(() => {
        emitTo(LAUNCHER_LABEL, SettingsWindowEvents.closed).catch(() => {});
      }),
      "Failed to listen for settings close:",
    );
    const onKeyDown = (event: KeyboardEvent) => {
      if (event.defaultPrevented || !isCloseKey(event)) return;
      event.preventDefault();
      current.close().catch(() => {});
    };
    window.addEventListener("keydown", onKeyDown);
    return () => {
      window.removeEventListener("keydown", onKeyDown);
      removeWhenRegistered([closeRequest]);
    };
  }, []);
}

import { useCallback, useEffect, useRef } from "react";
import { isInShell } from "@/shell/bridge";
import { loggedRegistration } from "@/shell/events";
import { useShellListeners } from "@/shell/use-shell-listeners";
import { getCurrentWindow } from "@/shell/windows";
import { openSettingsWindow } from "./open-settings-window";
import { SettingsWindowEvents } from "./window-labels";

type Track = (eventName: string, properties: Record<string, unknown>) => void;

/**
 * The launcher's side: opens the settings window and follows whether it is
 * open. The guard is set before the new window takes the focus, so the
 * launcher does not hide on its own focus loss; opens asked for while one is
 * under way join it.
 */
export function useSettingsWindowOpener(settingsOpen: boolean, setSettingsOpen: (open: boolean) => void, track: Track) {
  const opening = useRef<Promise<void> | null>(null);

  const openSettings = useCallback(() => {
    opening.current ??= (async () => {
      setSettingsOpen(true);
      if (!(await openSettingsWindow())) {
        console.warn("Failed to open settings window");
        setSettingsOpen(false);
      }
    })().finally(() => (opening.current = null));
    return opening.current;
  }, [setSettingsOpen]);

  useShellListeners(() => {
    if (!isInShell()) return [];
    try {
      const current = getCurrentWindow();
      return [
        loggedRegistration(
          current.listen(SettingsWindowEvents.opened, () => setSettingsOpen(true)),
          "Failed to listen for settings open:",
        ),
        loggedRegistration(
          current.listen(SettingsWindowEvents.closed, () => setSettingsOpen(false)),
          "Failed to listen for settings close:",
        ),
      ];
    } catch (error) {
      console.error("Failed to access app webview window:", error);
      return [];
    }
  }, [setSettingsOpen]);

  useEffect(() => {
    if (settingsOpen) track("Settings Opened", { source: "keyboard_shortcut" });
  }, [settingsOpen, track]);

  return { openSettings };
}

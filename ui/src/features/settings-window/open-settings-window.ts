import { isInShell } from "@/shell/bridge";
import { type WebviewWindowOptions, createWebviewWindow, findWindow } from "@/shell/windows";
import { SETTINGS_LABEL } from "./window-labels";

function settingsWindowOptions(): WebviewWindowOptions {
  const url = new URL(window.location.href);
  url.searchParams.set("window", SETTINGS_LABEL);
  return {
    label: SETTINGS_LABEL,
    title: "Quillbeacon · Settings",
    url: url.toString(),
    width: 760,
    height: 720,
    minWidth: 640,
    minHeight: 560,
    decorations: false,
    transparent: true,
    resizable: true,
    alwaysOnTop: true,
    skipTaskbar: true,
    center: true,
    focus: true,
    visible: true,
  };
}

/** Shows and focuses the settings window, or creates it; true on success. */
export async function openSettingsWindow(): Promise<boolean> {
  if (!isInShell()) return false;
  try {
    const existing = await findWindow(SETTINGS_LABEL);
    if (existing !== null) {
      await existing.show().catch(() => {});
      await existing.setFocus().catch(() => {});
      return true;
    }
    try {
      await createWebviewWindow(settingsWindowOptions());
      return true;
    } catch (error) {
      console.error(`Failed to create ${SETTINGS_LABEL} window:`, error);
      return false;
    }
  } catch {
    return false;
  }
}

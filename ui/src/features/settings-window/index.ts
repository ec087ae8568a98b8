// The settings window: opened from the launcher, which follows whether it is
// open; the window itself announces its opening and closing, and offers a
// quit where the desktop shows no tray.
export { openSettingsWindow } from "./open-settings-window";
export { closeSettingsWindow, minimizeSettingsWindow, useSettingsWindowLifecycle } from "./use-settings-window-lifecycle";
export { useSettingsWindowOpener } from "./use-settings-window-opener";
export { useQuitOffer } from "./use-quit-offer";

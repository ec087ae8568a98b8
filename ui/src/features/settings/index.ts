export { openSettingsWindow } from "./open-settings-window";
export { SettingsWindow } from "./SettingsWindow";
export { AUTOSTART_UNSUPPORTED, useAutostart } from "./use-autostart";

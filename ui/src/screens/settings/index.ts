// The settings window's view: its title bar and sections.
export { SettingsWindow } from "./SettingsWindow";
export { SettingsToaster } from "./SettingsToaster";

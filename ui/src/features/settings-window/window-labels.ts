// The two windows and the events by which the settings window tells the
// launcher that it opened or is closing.
export const LAUNCHER_LABEL = "main";
export const SETTINGS_LABEL = "settings";

export const SettingsWindowEvents = {
  opened: "settings://opened",
  closed: "settings://closed",
} as const;

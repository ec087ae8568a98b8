// The global shortcut and the recording flag, kept in the backend's prompt state.
export * from "./api";
export * from "./records";
export { shortcutKeys } from "./keys";
export { promptStateQuery } from "./queries";
export { useShortcutMutations } from "./use-shortcut-mutations";
export {
  DEFAULT_SHORTCUT,
  type KeyChord,
  type ShortcutToken,
  formatShortcut,
  keyNameFromCode,
  parseShortcut,
  shortcutDisplayTokens,
  shortcutFromKeyEvent,
} from "./shortcut-text";
export { ShortcutRecorder } from "./ShortcutRecorder";

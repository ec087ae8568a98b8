// Prompt-state keys start with "prompts", so one prefix invalidates them all.
export const shortcutKeys = {
  promptState: ["prompts", "state"],
} as const;

export const shortcutMutationKeys = {
  setGlobalShortcut: ["prompts", "setGlobalShortcut"],
  setShortcutRecordingState: ["prompts", "setShortcutRecordingState"],
} as const;

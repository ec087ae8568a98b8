// Every cache key of the page. Prompt-state keys start with "prompts", vault
// keys with "vault", so one prefix invalidates a whole family.

export const queryKeys = {
  promptState: ["prompts", "state"],
  vault: ["vault"],
  vaultState: ["vault", "state"],
  allSearches: ["vault", "search"],
  /** The last element stays 0 whatever number of pages is loaded. */
  search: (query: string, limit: number) => ["vault", "search", query, limit, 0] as const,
  body: (filePath: string) => ["vault", "body", filePath] as const,
  migrationStatus: ["vault", "migrationStatus"],
  legacyPromptCount: ["vault", "legacyPromptCount"],
  appMode: ["appMode"],
  enhancerMode: ["enhancerMode"],
} as const;

export const mutationKeys = {
  toggleFavorite: (searchQuery: string) => ["vault", "toggleFavorite", searchQuery] as const,
  deletePrompt: (searchQuery: string) => ["vault", "deletePrompt", searchQuery] as const,
  createPrompt: ["vault", "createPrompt"],
  updatePrompt: ["vault", "updatePrompt"],
  incrementUsage: ["vault", "incrementUsage"],
  setDirectory: ["vault", "setDirectory"],
  rescan: ["vault", "rescan"],
  openInFinder: ["vault", "openInFinder"],
  revealFile: ["vault", "revealFile"],
  rollbackMigration: ["vault", "rollbackMigration"],
  migrate: ["vault", "migrate"],
  setGlobalShortcut: ["prompts", "setGlobalShortcut"],
  setShortcutRecordingState: ["prompts", "setShortcutRecordingState"],
  setAppMode: ["appMode", "set"],
  setEnhancerMode: ["enhancerMode", "set"],
  enhancePrompt: ["enhancer", "enhancePrompt"],
  trackEvent: ["analytics", "trackEvent"],
  restorePreviousApp: ["window", "restorePreviousApp"],
} as const;

// The vault's cache keys. They all start with "vault", so one prefix
// invalidates the whole family (the migration's keys share the prefix).

export const vaultKeys = {
  all: ["vault"],
  state: ["vault", "state"],
  allSearches: ["vault", "search"],
  /** The last element stays 0 whatever number of pages is loaded. */
  search: (query: string, limit: number) => ["vault", "search", query, limit, 0] as const,
  body: (filePath: string) => ["vault", "body", filePath] as const,
} as const;

export const vaultMutationKeys = {
  toggleFavorite: (searchQuery: string) => ["vault", "toggleFavorite", searchQuery] as const,
  deletePrompt: (searchQuery: string) => ["vault", "deletePrompt", searchQuery] as const,
  createPrompt: ["vault", "createPrompt"],
  updatePrompt: ["vault", "updatePrompt"],
  incrementUsage: ["vault", "incrementUsage"],
  setDirectory: ["vault", "setDirectory"],
  rescan: ["vault", "rescan"],
  openInFinder: ["vault", "openInFinder"],
  revealFile: ["vault", "revealFile"],
} as const;

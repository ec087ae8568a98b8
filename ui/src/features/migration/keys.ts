// Under the vault's prefix: a vault change refreshes the migration's state too.
export const migrationKeys = {
  status: ["vault", "migrationStatus"],
  legacyPromptCount: ["vault", "legacyPromptCount"],
} as const;

export const migrationMutationKeys = {
  rollback: ["vault", "rollbackMigration"],
  migrate: ["vault", "migrate"],
} as const;

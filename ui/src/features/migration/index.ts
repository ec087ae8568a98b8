// The one-time move of the older prompt database into the vault.
export * from "./api";
export * from "./records";
export { migrationKeys } from "./keys";
export { legacyPromptCountQuery, migrationStatusQuery } from "./queries";
export { type RollbackVariables, useMigrateMutation, useRollbackMigrationMutation } from "./use-migration-mutations";
export { type MigrationRun, useMigrationRun } from "./use-migration-run";

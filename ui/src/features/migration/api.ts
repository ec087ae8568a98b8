import { invoke, run } from "@/shell/bridge";
import { type BackendExportStats, type MigrationResult, type MigrationStatus, toMigrationResult } from "./records";

export async function migrateFromDatabase(vaultPath: string): Promise<MigrationResult> {
  return toMigrationResult(await invoke<BackendExportStats>("migrate_from_database", { vaultPath }));
}

export const detectMigrationStatus = () => invoke<MigrationStatus>("detect_migration_status");

export const getLegacyPromptCount = () => invoke<number>("get_legacy_prompt_count");

export const rollbackMigration = (vaultPath: string, cleanVault = true) =>
  run("rollback_migration", { vaultPath, cleanVault });

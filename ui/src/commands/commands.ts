// One wrapper per application command the page calls. Arguments go out with
// the backend's camelCase keys; replies come back as the page's records.
// Failures are passed on unchanged: the backend's error text.
import { invoke } from "@/shell/bridge";
import {
  type BackendExportStats,
  type BackendPromptState,
  type BackendSearchResults,
  type BackendVaultState,
  type EnhancePromptRequest,
  type EnhancePromptResponse,
  type EnhancerStyle,
  type MigrationResult,
  type MigrationStatus,
  type PromptState,
  type SearchPage,
  type VaultInfo,
  toEnhancerStyle,
  toMigrationResult,
  toPromptState,
  toSearchPage,
  toVaultInfo,
} from "./records";

async function run(command: string, args?: Record<string, unknown>): Promise<void> {
  await invoke(command, args);
}

export async function getPromptState(): Promise<PromptState> {
  return toPromptState(await invoke<BackendPromptState>("get_prompt_state"));
}

export const setGlobalShortcut = (shortcut: string) => run("set_global_shortcut", { shortcut });

export const setShortcutRecordingState = (recording: boolean) =>
  run("set_shortcut_recording_state", { recording });

export async function getVaultState(): Promise<VaultInfo> {
  return toVaultInfo(await invoke<BackendVaultState>("get_vault_state"));
}

export const setVaultDirectory = (path: string) => run("set_vault_directory", { path });

/** Resolves with the number of files indexed. */
export const rescanVault = () => invoke<number>("rescan_vault");

export const openVaultInFinder = () => run("open_vault_in_finder");

export const revealFileInFinder = (filePath: string) => run("reveal_file_in_finder", { filePath });

export async function searchPrompts(query: string, limit: number, offset: number): Promise<SearchPage> {
  return toSearchPage(await invoke<BackendSearchResults>("search_prompts", { query, limit, offset }));
}

export const toggleFavoriteVault = (filePath: string) => run("toggle_favorite_vault", { filePath });

export const incrementUsageVault = (filePath: string) => run("increment_usage_vault", { filePath });

export const getFullPromptBody = (filePath: string) => invoke<string>("get_full_prompt_body", { filePath });

/** Resolves with the new file's absolute path. */
export const createVaultFile = (content: string) => invoke<string>("create_vault_file", { content });

export const updateVaultFile = (filePath: string, content: string) =>
  run("update_vault_file", { filePath, content });

export const deleteVaultFile = (filePath: string) => run("delete_vault_file", { filePath });

export async function migrateFromDatabase(vaultPath: string): Promise<MigrationResult> {
  return toMigrationResult(await invoke<BackendExportStats>("migrate_from_database", { vaultPath }));
}

export const detectMigrationStatus = () => invoke<MigrationStatus>("detect_migration_status");

export const getLegacyPromptCount = () => invoke<number>("get_legacy_prompt_count");

export const rollbackMigration = (vaultPath: string, cleanVault = true) =>
  run("rollback_migration", { vaultPath, cleanVault });

/** The stored mode text as replied, not narrowed. */
export const getAppMode = () => invoke<string>("get_app_mode");

export const setAppMode = (mode: string) => run("set_app_mode", { mode });

export async function getEnhancerMode(): Promise<EnhancerStyle> {
  return toEnhancerStyle(await invoke<string>("getEnhancerMode"));
}

export const setEnhancerMode = (mode: string) => run("setEnhancerMode", { mode });

export function enhancePrompt({ prompt, mode, stylePrompt }: EnhancePromptRequest): Promise<EnhancePromptResponse> {
  const args: Record<string, unknown> = { prompt, mode };
  if (stylePrompt) args.stylePrompt = stylePrompt;
  return invoke<EnhancePromptResponse>("enhance_prompt", args);
}

export const restorePreviousApp = () => run("restore_previous_app");

export const trackEvent = (eventName: string, properties: Record<string, unknown> = {}) =>
  run("track_event", { eventName, properties });

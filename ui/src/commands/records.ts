// The page's records of the backend's replies (camelCase), and the backend's
// own reply shapes they are made from.

export interface VaultInfo {
  path: string | null;
  fileCount: number;
  indexed: boolean;
}

export interface VaultFile {
  filePath: string;
  /** Carries "<mark>" spans for a full-text hit. */
  title: string;
  bodyPreview: string;
  isFavorite: boolean;
  usageCount: number;
  createdAt: number;
  modifiedAt: number;
  lastUsedAt: number | null;
}

export interface SearchPage {
  results: VaultFile[];
  total: number;
}

/** A list item: `id` is the vault-relative path, the title has no highlight tags. */
export interface PromptItem {
  id: string;
  title: string;
  body: string;
  isFavorite: boolean;
  usageCount: number;
  createdAt: number;
  modifiedAt: number;
  lastUsedAt: number | null;
}

export interface MigrationResult {
  successCount: number;
  failedCount: number;
}

export interface PromptState {
  globalShortcut: string | null;
}

export type MigrationStatus = "NotNeeded" | "Required" | "CompletedCanCleanup" | "Inconsistent";

export const ENHANCER_STYLES = ["clarity", "detailed", "creative"] as const;
export type EnhancerStyle = (typeof ENHANCER_STYLES)[number];

export type AppMode = "search" | "enhancer";

export interface EnhancePromptRequest {
  prompt: string;
  mode: string;
  stylePrompt?: string;
}

export interface EnhancePromptResponse {
  text: string;
}

/** "vault://renamed" payload, as the backend sends it. */
export interface RenameEvent {
  old_path: string;
  new_path: string;
}

export interface BackendVaultState {
  path: string | null;
  file_count: number;
  indexed: boolean;
}

export interface BackendFileMetadata {
  file_path: string;
  title: string;
  body_preview: string;
  file_hash: string;
  created_at: number;
  modified_at: number;
  last_used_at: number | null;
  is_favorite: boolean;
  usage_count: number;
  rank: number | null;
}

export interface BackendSearchResults {
  results: BackendFileMetadata[];
  total: number;
}

export interface BackendExportStats {
  success_count: number;
  failed_count: number;
  failed_prompts: string[];
}

export interface BackendPromptState {
  global_shortcut: string | null;
}

export function toVaultInfo(state: BackendVaultState): VaultInfo {
  return { path: state.path, fileCount: state.file_count, indexed: state.indexed };
}

export function toVaultFile(row: BackendFileMetadata): VaultFile {
  return {
    filePath: row.file_path,
    title: row.title,
    bodyPreview: row.body_preview,
    isFavorite: row.is_favorite,
    usageCount: row.usage_count,
    createdAt: row.created_at,
    modifiedAt: row.modified_at,
    lastUsedAt: row.last_used_at,
  };
}

export function toSearchPage(reply: BackendSearchResults): SearchPage {
  return { results: reply.results.map(toVaultFile), total: reply.total };
}

export function toMigrationResult(stats: BackendExportStats): MigrationResult {
  return { successCount: stats.success_count, failedCount: stats.failed_count };
}

export function toPromptState(state: BackendPromptState): PromptState {
  return { globalShortcut: state.global_shortcut };
}

export function toEnhancerStyle(value: string): EnhancerStyle {
  return (ENHANCER_STYLES as readonly string[]).includes(value) ? (value as EnhancerStyle) : "clarity";
}

const HIGHLIGHT_TAG = /<\/?mark>/g;

export function toPromptItem(file: VaultFile): PromptItem {
  return {
    id: file.filePath,
    title: file.title.replace(HIGHLIGHT_TAG, ""),
    body: file.bodyPreview,
    isFavorite: file.isFavorite,
    usageCount: file.usageCount,
    createdAt: file.createdAt,
    modifiedAt: file.modifiedAt,
    lastUsedAt: file.lastUsedAt,
  };
}

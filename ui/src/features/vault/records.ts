// The page's records of the vault's replies (camelCase), and the backend's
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

/** A prompt file as the editor loads it: `contentHash` names the version read. */
export interface PromptFile {
  title: string;
  /** The body as written, nothing trimmed. */
  body: string;
  isFavorite: boolean;
  contentHash: string;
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

export interface BackendPromptFile {
  title: string;
  body: string;
  is_favorite: boolean;
  content_hash: string;
}

export interface BackendSearchResults {
  results: BackendFileMetadata[];
  total: number;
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

export function toPromptFile(file: BackendPromptFile): PromptFile {
  return { title: file.title, body: file.body, isFavorite: file.is_favorite, contentHash: file.content_hash };
}

export function toSearchPage(reply: BackendSearchResults): SearchPage {
  return { results: reply.results.map(toVaultFile), total: reply.total };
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

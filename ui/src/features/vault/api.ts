// The vault's commands. Arguments go out with the backend's camelCase keys;
// replies come back as the page's records. Failures are passed on unchanged:
// the backend's error text.
import { invoke, run } from "@/shell/bridge";
import {
  type BackendPromptFile,
  type BackendSearchResults,
  type PromptFile,
  type BackendVaultState,
  type SearchPage,
  type VaultInfo,
  toPromptFile,
  toSearchPage,
  toVaultInfo,
} from "./records";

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

/** The file as the editor shows it, read from the disk (not the cache). */
export async function getPromptFile(filePath: string): Promise<PromptFile> {
  return toPromptFile(await invoke<BackendPromptFile>("get_prompt_file", { filePath }));
}

/** Resolves with the new file's absolute path. */
export const createVaultFile = (content: string) => invoke<string>("create_vault_file", { content });

/** With `loadedHash`, a file that changed since that version was loaded is not overwritten. */
export const updateVaultFile = (filePath: string, content: string, loadedHash?: string) =>
  run("update_vault_file", loadedHash === undefined ? { filePath, content } : { filePath, content, loadedHash });

export const deleteVaultFile = (filePath: string) => run("delete_vault_file", { filePath });

// The vault: search, browsing, prompt files and the vault folder.
export * from "./api";
export * from "./records";
export { vaultKeys, vaultMutationKeys } from "./keys";
export { promptBodyQuery, vaultStateQuery } from "./queries";
export { usePromptMutations } from "./use-prompt-mutations";
export { useVaultMutations } from "./use-vault-mutations";
export { type SearchPages, isSupersededSearch, nextSearchOffset, useVaultSearch } from "./use-vault-search";
export { useVaultState } from "./use-vault-state";

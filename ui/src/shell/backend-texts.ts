// The backend's reply texts the page acts on, copied here once from
// src/common/page_texts.h; tests/common/page_texts_test.cpp holds the two
// lists equal, so a text added or changed on one side fails there.

/** A search that a newer keystroke made pointless fails with this text (and may add to it). */
export const SEARCH_SUPERSEDED = "Search superseded";

/** A save refused because the file changed on disk after the editor loaded it. */
export const CHANGED_ON_DISK = "The file was changed on disk after the editor opened it; nothing was saved";

/** A save or a new prompt whose file would be larger than the vault reads is refused with this text. */
export const PROMPT_TOO_LARGE = "The prompt is larger than 4 MiB, the most a prompt file may hold; nothing was saved";

/** What needs the vault fails with this text and the folder's path while the vault folder is gone. */
export const VAULT_FOLDER_NOT_FOUND = "Vault folder not found: ";

// The backend's reply texts that the page acts on rather than only shows.
// The page keeps a copy of each under the same name in upper snake case
// (ui/src/shell/backend-texts.ts); tests/common/page_texts_test.cpp holds
// the two lists equal.
#pragma once

#include <string_view>

#include "common/prompt_size.h"

namespace qb::common {

// A search that a newer keystroke made pointless fails with this text.
inline constexpr std::string_view kSearchSuperseded = "Search superseded";

// A save refused because the file changed on disk after the editor loaded it.
inline constexpr std::string_view kChangedOnDisk =
    "The file was changed on disk after the editor opened it; nothing was saved";

// A save or a new prompt whose file would be larger than the vault reads
// (`kMaxPromptFileBytes`) is refused with this text before anything is written.
inline constexpr std::string_view kPromptTooLarge =
    "The prompt is larger than 4 MiB, the most a prompt file may hold; nothing was saved";
static_assert(kMaxPromptFileBytes == 4 * 1024 * 1024, "kPromptTooLarge names the size");

// What needs the vault fails with this text and the folder's path while
// the vault folder is gone.
inline constexpr std::string_view kVaultFolderNotFound = "Vault folder not found: ";

struct PageText {
  std::string_view page_name;  // the constant's name on the page
  std::string_view text;
};

inline constexpr PageText kPageTexts[] = {
    {"SEARCH_SUPERSEDED", kSearchSuperseded},
    {"CHANGED_ON_DISK", kChangedOnDisk},
    {"PROMPT_TOO_LARGE", kPromptTooLarge},
    {"VAULT_FOLDER_NOT_FOUND", kVaultFolderNotFound},
};

}  // namespace qb::common

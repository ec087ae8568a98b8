// The rules every file path named by the page passes: it must be relative,
// must not climb out with "..", and must resolve to a place inside the
// vault folder (symbolic links followed).
#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace qb::vault_manager {

// Fails with "Absolute paths are not allowed" or "Path traversal is not allowed".
std::expected<void, std::string> validate_relative_path(std::string_view relative);

// The vault folder as stored joined with `relative`, once the joined path
// (or, for a file not yet there, its folder) resolves inside the vault.
std::expected<std::filesystem::path, std::string> resolve_vault_path(const std::filesystem::path& vault,
                                                                     std::string_view relative);

// "~" and "~/..." with the home folder in front; anything else, or
// everything when `home` is unknown, unchanged.
std::filesystem::path expand_home(std::string_view text, const std::optional<std::string>& home);

}  // namespace qb::vault_manager

/*
 * Checks a path in two stages: first its text alone, then where it leads once links are followed.
 * resolve_vault_path() runs the text check itself and compares canonical forms, but hands back the
 * plain joined path. expand_home() stands apart and looks at no file.
 */
#include "vault_manager/path_rules.h"

#include <algorithm>

#include "common/os_error.h"

namespace qb::vault_manager {
namespace {

// Whether `path` is `folder` or lies under it, whole components only.
bool lies_within(const std::filesystem::path& path, const std::filesystem::path& folder) {
  // Whole components keep /v/notes-old out of /v/notes, where a plain string prefix would match.
  auto [folder_end, _] = std::mismatch(folder.begin(), folder.end(), path.begin(), path.end());
  return folder_end == folder.end();
}

}  // namespace

std::expected<void, std::string> validate_relative_path(std::string_view relative) {
  if (relative.starts_with('/')) return std::unexpected("Absolute paths are not allowed");
  // "a..b.md" passes; "a/../b.md" fails even though it would stay inside.
  for (const auto& component : std::filesystem::path(relative))
    if (component == "..") return std::unexpected("Path traversal is not allowed");
  return {};
}

std::expected<std::filesystem::path, std::string> resolve_vault_path(const std::filesystem::path& vault,
                                                                     std::string_view relative) {
  if (auto valid = validate_relative_path(relative); !valid) return std::unexpected(valid.error());
  std::error_code ec;
  auto canonical_vault = std::filesystem::canonical(vault, ec);
  if (ec) return std::unexpected("Failed to resolve vault path: " + common::os_error_text(ec));

  // An absolute right side would replace the vault here; the check above has ruled that out.
  auto joined = vault / std::filesystem::path(relative);
  // canonical() needs the file to exist, so a new file fails here and is judged by its folder
  // below, which must exist already.
  if (auto resolved = std::filesystem::canonical(joined, ec); !ec) {
    if (!lies_within(resolved, canonical_vault)) return std::unexpected("Path escapes vault directory");
    return joined;
  }
  auto parent = joined.parent_path();
  if (parent.empty()) return std::unexpected("Invalid file path");
  auto resolved_parent = std::filesystem::canonical(parent, ec);
  if (ec) return std::unexpected("Failed to resolve file parent directory: " + common::os_error_text(ec));
  if (!lies_within(resolved_parent, canonical_vault)) return std::unexpected("Path escapes vault directory");
  return joined;
}

std::filesystem::path expand_home(std::string_view text, const std::optional<std::string>& home) {
  if (home && text == "~") return std::filesystem::path(*home);
  if (home && text.starts_with("~/")) return std::filesystem::path(*home) / std::filesystem::path(text.substr(2));
  return std::filesystem::path(text);
}

}  // namespace qb::vault_manager

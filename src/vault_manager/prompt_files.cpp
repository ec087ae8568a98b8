// The write side of the vault service: the prompt files the page creates,
// saves and deletes, and the favourite toggle's header rewrite. Writes act
// only on the indexed file itself, never through a symbolic link, and the
// cache follows the file: it changes only once the file write succeeded.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <functional>
#include <vector>

#include "common/diagnostics.h"
#include "common/file_io.h"
#include "common/os_error.h"
#include "common/page_texts.h"
#include "common/prompt_size.h"
#include "vault_manager/new_file_name.h"
#include "vault_manager/path_rules.h"
#include "vault_manager/vault_inner.h"

namespace qb::vault_manager {
namespace {

constexpr const char* kNoVault = "No vault directory set";
constexpr const char* kNotIndexed = "File is not indexed";

VaultError failed(std::string text) { return VaultError::prompt_file_failed(std::move(text)); }

// The indexed file behind `file_path`, inside the vault, existing, and
// reached without a link; the checks in the order the page's texts expect.
std::expected<std::filesystem::path, VaultError> indexed_file(const VaultManager& vault,
                                                              const std::filesystem::path& folder,
                                                              const std::string& file_path) {
  if (auto indexed = vault.ensure_indexed(file_path); !indexed) return std::unexpected(indexed.error());
  auto resolved = resolve_vault_path(folder, file_path);
  if (!resolved) return std::unexpected(failed(resolved.error()));
  switch (entry_at(folder, file_path)) {
    case Entry::Missing: return std::unexpected(failed("File not found: " + file_path));
    case Entry::NotTheFile: return std::unexpected(failed(kNotIndexed));
    case Entry::File: return *resolved;
  }
  return *resolved;
}

enum class Removal { Removed, Gone, NotTheFile };

// What `name` in the open folder `at` is, once opening it failed with
// `error`: a link (opened without following, it is no folder), a missing
// entry, or the failure itself (an errno).
std::expected<Removal, int> lookup_failure(int at, const std::string& name, int error) {
  struct stat info {};
  if (::fstatat(at, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0)
    return errno == ENOENT ? std::expected<Removal, int>(Removal::Gone) : std::unexpected(errno);
  if (S_ISLNK(info.st_mode)) return Removal::NotTheFile;
  return std::unexpected(error);
}

// Removes the file `relative` (a path that passed the path rules) names
// below `folder` through the folders themselves: each one below the vault
// is opened from the one above it without following a link, and the file
// is removed from the last one, so a folder swapped for a link meanwhile
// cannot lead the removal out of the vault. A link on the way or in the
// file's place, or anything but a regular file there, is not the file.
// The error is an errno.
std::expected<Removal, int> remove_below(const std::filesystem::path& folder,
                                         const std::filesystem::path& relative,
                                         const std::function<void()>& before_removal) {
  // The vault folder itself may be a link.
  common::Descriptor at(::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (at.get() < 0) return std::unexpected(errno);
  std::vector<std::string> names;
  for (const auto& component : relative) names.push_back(component.native());
  if (names.empty()) return Removal::NotTheFile;
  for (size_t i = 0; i + 1 < names.size(); ++i) {
    int next = ::openat(at.get(), names[i].c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (next < 0) return lookup_failure(at.get(), names[i], errno);
    at.reset(next);
  }
  const std::string& name = names.back();
  struct stat info {};
  if (::fstatat(at.get(), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0)
    return errno == ENOENT ? std::expected<Removal, int>(Removal::Gone) : std::unexpected(errno);
  if (!S_ISREG(info.st_mode)) return Removal::NotTheFile;
  if (before_removal) before_removal();
  if (::unlinkat(at.get(), name.c_str(), 0) == 0) return Removal::Removed;
  if (errno == ENOENT) return Removal::Gone;
  return std::unexpected(errno);
}

std::expected<std::string, VaultError> read_text(const std::filesystem::path& file, const char* context) {
  auto text = file_parser::read_prompt_text(file);
  if (!text) return std::unexpected(failed(std::string(context) + text.error()));
  return std::move(*text);
}

}  // namespace

std::expected<void, VaultError> VaultManager::ensure_indexed(const std::string& file_path) const {
  auto indexed = is_file_indexed(file_path);
  if (!indexed) return std::unexpected(indexed.error());
  if (!*indexed) return std::unexpected(failed(kNotIndexed));
  return {};
}

std::expected<void, VaultError> toggle_favorite(cache_db::CacheDatabase& cache, const std::filesystem::path& folder,
                                                const std::string& file_path) {
  auto row = cache.get_file_metadata(file_path);
  if (!row) return std::unexpected(VaultError::from(row.error()));
  if (*row) {
    auto resolved = resolve_vault_path(folder, file_path);
    if (!resolved) return std::unexpected(failed(resolved.error()));
    Entry entry = entry_at(folder, file_path);
    if (entry == Entry::NotTheFile) return std::unexpected(failed(kNotIndexed));
    // The file first: a header that cannot be written leaves the row's flag as it was.
    if (entry == Entry::File)
      if (auto written = file_parser::update_frontmatter(*resolved, !(*row)->is_favorite); !written)
        return std::unexpected(VaultError::with_text(VaultError::Kind::CacheDatabaseError, written.error().message()));
  }
  // Flips the flag to the value just written; without a row it fails with "Query returned no rows".
  if (auto favorite = cache.toggle_favorite(file_path); !favorite)
    return std::unexpected(VaultError::from(favorite.error()));
  return {};
}

std::expected<std::filesystem::path, VaultError> VaultManager::create_file(const std::string& content) const {
  auto folder = vault_path();
  if (!folder) return std::unexpected(failed(kNoVault));
  if (auto present = folder_present(*folder); !present) return std::unexpected(present.error());
  // A larger file would be written and then never read.
  if (content.size() > common::kMaxPromptFileBytes) return std::unexpected(failed(std::string(common::kPromptTooLarge)));
  auto header = file_parser::extract_frontmatter(content).frontmatter;
  std::string base = header && header->title ? *header->title : "untitled";
  std::filesystem::path path = *folder / choose_free_file_name(*folder, slugify(base));
  if (auto written = common::create_new_file(path, content); !written)
    return std::unexpected(failed("Failed to create file: " + written.error()));
  return path;
}

std::expected<file_parser::EditablePrompt, VaultError> VaultManager::read_for_editing(
    const std::string& file_path) const {
  auto folder = vault_path();
  if (!folder) return std::unexpected(failed(kNoVault));
  if (auto present = folder_present(*folder); !present) return std::unexpected(present.error());
  auto file = indexed_file(*this, *folder, file_path);
  if (!file) return std::unexpected(file.error());
  auto text = read_text(*file, "Failed to read markdown file: ");
  if (!text) return std::unexpected(text.error());
  return file_parser::editable_prompt(*text, file_parser::title_from_file_name(*file));
}

std::expected<void, VaultError> VaultManager::update_file(const std::string& file_path, const std::string& content,
                                                          const std::optional<std::string>& loaded_hash) const {
  auto folder = vault_path();
  if (!folder) return std::unexpected(failed(kNoVault));
  if (auto present = folder_present(*folder); !present) return std::unexpected(present.error());
  auto file = indexed_file(*this, *folder, file_path);
  if (!file) return std::unexpected(file.error());
  auto current = read_text(*file, "Failed to update file: ");
  if (!current) return std::unexpected(current.error());
  std::string name_title = file_parser::title_from_file_name(*file);
  if (loaded_hash && file_parser::editable_prompt(*current, name_title).content_hash != *loaded_hash)
    return std::unexpected(failed(std::string(common::kChangedOnDisk)));
  auto merged = file_parser::merge_edited_text(*current, content, name_title);
  if (!merged) return std::unexpected(failed("Failed to update file: " + merged.error()));
  if (!*merged) return {};  // nothing the editor owns changed: the file stays as it is
  if ((*merged)->size() > common::kMaxPromptFileBytes)
    return std::unexpected(failed(std::string(common::kPromptTooLarge)));
  if (auto written = common::replace_file(*file, **merged); !written)
    return std::unexpected(failed("Failed to update file: " + written.error()));
  return {};
}

std::expected<void, VaultError> VaultManager::delete_file(const std::string& file_path) const {
  auto folder = vault_path();
  if (!folder) return std::unexpected(failed(kNoVault));
  if (auto present = folder_present(*folder); !present) return std::unexpected(present.error());
  if (auto indexed = ensure_indexed(file_path); !indexed) return std::unexpected(indexed.error());
  if (auto valid = validate_relative_path(file_path); !valid) return std::unexpected(failed(valid.error()));

  bool removed_file = false, removed_row = false;
  auto removal = remove_below(*folder, file_path, inner_->watcher_settings.test_hooks.before_removal);
  // A file that stays is no deleted prompt: its row stays too.
  if (!removal)
    return std::unexpected(failed("Failed to delete file " + file_path + ": " + common::os_error_text(removal.error())));
  switch (*removal) {
    case Removal::NotTheFile: return std::unexpected(failed(kNotIndexed));
    case Removal::Gone: break;  // gone already: only its row is left to remove
    case Removal::Removed: removed_file = true;
  }
  if (has_cache_db()) {
    auto deleted = delete_file_metadata(file_path);
    removed_row = deleted.has_value();
    if (!deleted) common::log_error_line("Failed to delete from cache " + file_path + ": " + deleted.error().message());
  }
  if (!removed_file && !removed_row) return std::unexpected(failed("Prompt not found: " + file_path));
  return {};
}

}  // namespace qb::vault_manager

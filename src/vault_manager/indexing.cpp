// The full re-index of a vault.
#include <algorithm>
#include <unordered_set>

#include "common/diagnostics.h"
#include "common/freed_memory.h"
#include "common/text.h"
#include "vault_manager/vault_inner.h"

namespace qb::vault_manager {

namespace {

std::expected<uint64_t, VaultError> index_all_files(VaultManager::Inner& inner) {
  common::log_error_line("Starting vault indexing...");
  common::log_error_line("Scanning vault for markdown files...");
  auto folder = inner.copy_folder();
  if (!folder) return std::unexpected(VaultError::no_vault_configured());
  // A missing folder ends here with its own error, before the cleanup below could take every row
  // for an orphan.
  if (auto present = folder_present(*folder); !present) return std::unexpected(present.error());
  // The walk runs without the cache lock, so files can appear or vanish before the rows are
  // written; the cleanup at the end allows for that.
  auto found = walk_markdown(*folder, WalkMode::Indexing);
  if (!found) return std::unexpected(found.error());
  if (inner.watcher_settings.test_hooks.after_walk) inner.watcher_settings.test_hooks.after_walk();
  common::log_error_line("Found " + std::to_string(found->size()) + " markdown files");
  std::stable_sort(found->begin(), found->end(),
                   [](const FoundFile& a, const FoundFile& b) { return a.path < b.path; });

  common::log_error_line("Acquiring cache database lock...");
  // Held until the function returns, so the watcher cannot change rows between the batch and the
  // cleanup.
  std::lock_guard lock(inner.cache_mutex);
  if (!inner.cache) {
    common::log_error_line("ERROR: Cache database not initialized!");
    return std::unexpected(inner.no_cache_error());
  }
  common::log_error_line("Cache database lock acquired");
  cache_db::CacheDatabase& cache = *inner.cache;

  // Parsing and writing overlap: the files stream into one transaction.
  auto batch_failed = [](const sql::Error& error) {
    common::log_error_line("ERROR: Batch insert failed: " + error.message());
    return std::unexpected(VaultError::from(error));
  };
  auto writer = cache.begin_batch();
  if (!writer) return batch_failed(writer.error());
  // A file that cannot be parsed is logged and skipped, while a failed write ends the whole run
  // before the commit.
  auto parsed = write_prompt_files(
      *writer, *folder, *found, [](const std::filesystem::path& path, const file_parser::ParseError& error) {
        common::log_error_line("Failed to parse " + quoted_path(path) + ": " + error.message());
      });
  if (!parsed) return batch_failed(parsed.error());
  // Done before the commit, so the mark belongs to the same transaction as the rows.
  if (auto marked = writer->mark_rows_current(); !marked) return batch_failed(marked.error());
  common::log_error_line("Parsed " + std::to_string(parsed->size()) + " files successfully");
  common::log_error_line("Batch inserting " + std::to_string(parsed->size()) + " files into cache...");
  if (auto committed = writer->commit(); !committed) return batch_failed(committed.error());
  common::log_error_line("Batch insert completed successfully");

  auto stored = cache.get_file_paths();
  if (!stored) return std::unexpected(VaultError::from(stored.error()));

  // The views point into the strings of `parsed`, which must stay unchanged while `seen` is in
  // use.
  std::unordered_set<std::string_view> seen(parsed->begin(), parsed->end());
  std::unordered_set<std::string> walked;
  // Holds the unparsable files too, which `seen` lacks; the difference tells them from files
  // written after the walk.
  for (const FoundFile& file : *found) walked.insert(vault_relative_path(*folder, file.path));
  const std::string vault_text = common::lossy_path_text(*folder);
  // Say `a.md` was parsed, `b.md` was walked but unparsable, `c.md` was written after the walk and
  // `d.md` is deleted. If all four have rows, those of `a.md` and `c.md` stay and the other two
  // go.
  for (const std::string& key : *stored) {
    if (key.starts_with(vault_text)) {
      common::log_error_line("Removing absolute path entry: " + key);
    } else if (seen.contains(key)) {
      continue;
    } else if (walked.contains(key) || !is_prompt_file(*folder, key)) {
      // Unparsable, or gone; a file the walk missed was written meanwhile.
      common::log_error_line("Removing orphaned entry: " + key);
    } else {
      continue;
    }
    (void)cache.delete_file_metadata(key);
  }

  inner.emit_updated();
  common::log_error_line("Vault indexing completed: " + std::to_string(parsed->size()) + " files indexed");
  // Counts the parsed files, not all that were found.
  return parsed->size();
}

}  // namespace

std::expected<uint64_t, VaultError> index_vault(VaultManager::Inner& inner) {
  auto indexed = index_all_files(inner);
  common::return_freed_memory();  // what the parsers and the batch held for a whole vault
  // Taken only after `index_all_files` has released the same mutex. A successful run also clears
  // the flag left by an earlier failure.
  std::lock_guard lock(inner.cache_mutex);
  inner.index_failed = !indexed;
  return indexed;
}

}  // namespace qb::vault_manager

// Bringing the cache in line with the folder after changes the watcher did
// not see (the program was closed, the watcher lost events): only files
// whose size or modification time differs from their row's are read, and
// only those whose content differs are written again; after an upgrade,
// every file is read once, and its row written again where it holds other
// text than this release reads from the file.
#include <algorithm>
#include <unordered_map>
#include <unordered_set>

#include "common/diagnostics.h"
#include "common/freed_memory.h"
#include "common/text.h"
#include "vault_manager/vault_inner.h"

namespace qb::vault_manager {
namespace {

struct Tally {
  size_t added = 0, changed = 0, renamed = 0, removed = 0, rewritten = 0;
  bool any() const { return added + changed + renamed + removed + rewritten > 0; }
};

class Reconciler {
 public:
  Reconciler(VaultManager::Inner& inner, const std::filesystem::path& folder, const std::atomic<bool>& stop)
      : inner_(inner), folder_(folder), stop_(stop) {}

  // Walks the folder, then compares and writes under the cache lock.
  std::expected<void, VaultError> run() {
    if (auto present = folder_present(folder_); !present) return std::unexpected(present.error());
    auto found = walk_markdown(folder_, WalkMode::Indexing);
    if (!found) return std::unexpected(found.error());
    if (inner_.watcher_settings.test_hooks.after_walk) inner_.watcher_settings.test_hooks.after_walk();
    std::shared_lock folder_lock(inner_.folder_mutex);
    std::lock_guard cache_lock(inner_.cache_mutex);
    // The vault was changed meanwhile: its own reconciliation follows.
    if (!inner_.folder || *inner_.folder != folder_) return {};
    if (!inner_.cache) return std::unexpected(inner_.no_cache_error());
    auto outdated = inner_.cache->rows_outdated();
    if (!outdated) return std::unexpected(VaultError::from(outdated.error()));
    outdated_ = *outdated;
    if (outdated_) common::log_error_line("The cache was written by an earlier release: reading every file again");
    auto stored = inner_.cache->get_stored_files();
    if (!stored) return std::unexpected(VaultError::from(stored.error()));
    plan(*found, *stored);
    if (to_read_.empty() && vanished_.empty() && !outdated_) return {};
    return write();
  }

  const Tally& tally() const { return tally_; }
  const std::vector<RenameEvent>& renames() const { return renames_; }

 private:
  // Which files to read (their stamp differs from their row's, or they have
  // no row) and which rows lost their file. A row the walk missed whose file
  // is there was written meanwhile (the watcher, a command): it stays.
  void plan(std::vector<FoundFile>& found, const std::vector<cache_db::StoredFile>& stored) {
    for (const cache_db::StoredFile& row : stored) rows_.emplace(row.file_path, &row);
    std::unordered_set<std::string> present;
    for (FoundFile& file : found) {
      std::string key = vault_relative_path(folder_, file.path);
      auto row = rows_.find(key);
      bool unchanged = !outdated_ && row != rows_.end() && file.stamp && row->second->stamp == file.stamp;
      if (!unchanged) to_read_.push_back({std::move(file), key});
      present.insert(std::move(key));
    }
    for (const cache_db::StoredFile& row : stored)
      if (!present.contains(row.file_path) && !is_prompt_file(folder_, row.file_path)) {
        vanished_.insert(row.file_path);
        gone_by_hash_[row.file_hash].push_back(row.file_path);
      }
    std::sort(to_read_.begin(), to_read_.end(), [](const auto& a, const auto& b) { return a.file.path < b.file.path; });
  }

  std::expected<void, VaultError> write() {
    auto writer = inner_.cache->begin_batch();
    if (!writer) return std::unexpected(VaultError::from(writer.error()));
    std::vector<FoundFile> files;
    files.reserve(to_read_.size());
    for (const Pending& pending : to_read_) files.push_back(pending.file);
    sql::Result<void> written;
    parse_in_order(files, [&](size_t first, std::span<ParseResult> run) {
      if (stop_) return false;
      written = write_run(*writer, first, run);
      return written.has_value();
    });
    if (stop_) return {};  // the writer goes uncommitted: nothing changed
    if (!written) return std::unexpected(VaultError::from(written.error()));
    for (const std::string& key : vanished_) {
      if (auto removed = writer->remove(key); !removed) return std::unexpected(VaultError::from(removed.error()));
      ++tally_.removed;
    }
    if (outdated_)
      if (auto marked = writer->mark_rows_current(); !marked) return std::unexpected(VaultError::from(marked.error()));
    if (auto committed = writer->commit(); !committed) return std::unexpected(VaultError::from(committed.error()));
    return {};
  }

  sql::Result<void> write_run(cache_db::CacheDatabase::BatchWriter& writer, size_t first,
                              std::span<ParseResult> run) {
    std::vector<cache_db::BatchEntry> entries;
    for (size_t i = 0; i < run.size(); ++i) {
      const Pending& pending = to_read_[first + i];
      auto row = rows_.find(pending.key);
      if (!run[i]) {
        common::log_error_line("Failed to parse " + quoted_path(pending.file.path) + ": " + run[i].error().message());
        // A file that no longer parses loses its row, as in a full index.
        if (row != rows_.end()) vanished_.insert(pending.key);
        continue;
      }
      const file_parser::Document& document = *run[i];
      const cache_db::BatchEntry entry{pending.key,          document.title,       document.body,
                                       document.content_hash, document.created_at, document.modified_at,
                                       document.is_favorite,  pending.file.stamp};
      const bool same_content = row != rows_.end() && row->second->file_hash == document.content_hash;
      if (same_content) {
        // An earlier release's row may hold other text for the same content.
        auto current = outdated_ ? writer.holds(entry) : sql::Result<bool>(true);
        if (!current) return std::unexpected(current.error());
        if (*current) {
          if (auto stamped = writer.restamp(pending.key, pending.file.stamp); !stamped) return stamped;
          continue;
        }
        ++tally_.rewritten;
      } else if (row != rows_.end()) {
        ++tally_.changed;
      } else if (auto old = take_gone_row(document.content_hash)) {
        // Moved while the program was closed: the row keeps its usage.
        if (auto moved = writer.rename(*old, pending.key); !moved) return moved;
        renames_.push_back({*old, pending.key});
        ++tally_.renamed;
      } else {
        ++tally_.added;
      }
      entries.push_back(entry);
    }
    return writer.write(entries);
  }

  // A row whose file is gone and whose content had `hash`.
  std::optional<std::string> take_gone_row(const std::string& hash) {
    auto candidates = gone_by_hash_.find(hash);
    if (candidates == gone_by_hash_.end()) return std::nullopt;
    while (!candidates->second.empty()) {
      std::string key = std::move(candidates->second.back());
      candidates->second.pop_back();
      if (vanished_.erase(key) > 0) return key;
    }
    return std::nullopt;
  }

  struct Pending {
    FoundFile file;
    std::string key;
  };

  VaultManager::Inner& inner_;
  const std::filesystem::path folder_;
  const std::atomic<bool>& stop_;
  // The rows were written by an earlier release: every file is read, and
  // its row written again where it holds other text than the file gives.
  bool outdated_ = false;
  std::unordered_map<std::string_view, const cache_db::StoredFile*> rows_;
  std::vector<Pending> to_read_;
  std::unordered_set<std::string> vanished_;
  std::unordered_map<std::string, std::vector<std::string>> gone_by_hash_;
  Tally tally_;
  std::vector<RenameEvent> renames_;
};

}  // namespace

std::expected<bool, VaultError> reconcile_vault(VaultManager::Inner& inner, const std::atomic<bool>& stop) {
  const common::ReturnFreedMemoryOnExit once_done;  // the walk's and the rows' maps of a whole vault
  auto folder = inner.copy_folder();
  if (!folder) return std::unexpected(VaultError::no_vault_configured());
  common::log_error_line("Bringing the cache in line with the vault folder...");
  Reconciler reconciler(inner, *folder, stop);
  auto done = reconciler.run();
  {
    std::lock_guard lock(inner.cache_mutex);
    if (!stop) inner.index_failed = !done;
  }
  if (!done) return std::unexpected(done.error());
  const Tally& tally = reconciler.tally();
  common::log_error_line("Cache in line with the vault folder: " + std::to_string(tally.added) + " added, " +
                         std::to_string(tally.changed) + " changed, " + std::to_string(tally.renamed) + " renamed, " +
                         std::to_string(tally.removed) + " removed, " + std::to_string(tally.rewritten) +
                         " rewritten");
  for (const RenameEvent& rename : reconciler.renames()) inner.events.emit_all("vault://renamed", rename);
  if (tally.any()) inner.emit_updated();
  return tally.any();
}

}  // namespace qb::vault_manager

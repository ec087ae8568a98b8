// The folder watcher: keeps the cache in step with the prompt files between
// full re-indexes, one quiet file at a time.
#include <chrono>
#include <map>

#include "common/clock.h"
#include "common/diagnostics.h"
#include "common/sha256.h"
#include "common/text.h"
#include "vault_manager/vault_inner.h"

namespace qb::vault_manager {
namespace {

// Works in two stages. A message only stamps paths in `pending_changes_`; a later flush handles
// those that have been quiet long enough. The row of a vanished file then waits a second time, in
// `pending_deletes_`, so that a renamed file can still claim it. Both maps are used without a lock
// because only the thread inside `run` touches them, while the cache is reached under
// `cache_mutex`.
class FileEventProcessor {
 public:
  FileEventProcessor(VaultManager::Inner& inner, ChangeChannel& changes, const WatcherThread& self)
      : inner_(inner), changes_(changes), self_(self) {}

  void run() {
    while (!self_.stop) {
      ChangeMessage message;
      // Pending files are worked on only when the wait times out, so messages that are already
      // queued are gathered first.
      switch (changes_.receive(inner_.watcher_settings.pause, message)) {
        case ChangeChannel::Wait::Closed: return;
        case ChangeChannel::Wait::TimedOut: flush(); continue;
        case ChangeChannel::Wait::Message: take(std::move(message)); continue;
      }
    }
  }

 private:
  void take(ChangeMessage message) {
    switch (message.kind) {
      case ChangeMessage::Kind::Error: return;
      case ChangeMessage::Kind::Resync:
        common::log_error_line("File watcher may have missed changes (" + message.text + "), re-indexing the vault");
        (void)reconcile_vault(inner_, self_.stop);
        return;
      case ChangeMessage::Kind::RootGone: {
        // What was pending belongs to a folder that is gone. Its cache
        // closes until the folder is back (a folder moved away and back
        // brings its rows along); the page asks again and hears that the
        // folder is missing.
        pending_changes_.clear();
        pending_deletes_.clear();
        inner_.close_cache_of_missing(message.paths.front());
        std::string text = VaultError::with_path(VaultError::Kind::PathNotFound, message.paths.front()).message();
        common::log_error_line("Warning: " + text);
        inner_.events.emit_all("vault://error", text);
        inner_.emit_updated();
        return;
      }
      case ChangeMessage::Kind::RootBack:
        common::log_error_line("Vault folder is back, re-indexing: " + common::lossy_path_text(message.paths.front()));
        if (reopen_cache(inner_)) (void)reconcile_vault(inner_, self_.stop);
        else inner_.use_cache(std::nullopt, cache_path_of(message.paths.front()));  // no longer missing
        inner_.emit_updated();
        return;
      case ChangeMessage::Kind::FolderGone:
        for (const auto& folder : message.paths) note_files_below(folder);
        return;
      case ChangeMessage::Kind::FilesChanged:
        for (auto& path : message.paths) note(std::move(path));
        return;
    }
  }

  // A repeated event overwrites the earlier time and so restarts the quiet period. With a quiet
  // time of 300 ms, events at 0 and 200 ms make the file ready at 500 ms, and a save made of
  // several writes is parsed once.
  void note(std::filesystem::path path) {
    if (!is_prompt_path(inner_.copy_folder().value_or(std::filesystem::path()), path)) return;
    pending_changes_[std::move(path)] = common::steady_now();
  }

  // The rows of a folder that went away are checked like vanished files.
  void note_files_below(const std::filesystem::path& gone) {
    auto folder = inner_.copy_folder();
    if (!folder) return;
    // The slash keeps out neighbours that share the beginning of the name: for a gone folder
    // `work`, the prefix `work/` matches `work/a.md` but not `workshop/a.md`.
    std::string prefix = vault_relative_path(*folder, gone) + "/";
    std::vector<std::string> keys;
    {
      std::lock_guard lock(inner_.cache_mutex);
      if (!inner_.cache) return;
      auto stored = inner_.cache->get_file_paths();
      if (!stored) return;
      for (std::string& key : *stored)
        if (key.starts_with(prefix)) keys.push_back(std::move(key));
    }
    // The files can no longer be listed on disk, so their names come from the cache. Each one goes
    // through the normal quiet wait, and one that exists again by then is updated instead of
    // removed.
    for (const std::string& key : keys) note(*folder / key);
  }

  void flush() {
    common::SteadyTime now = common::steady_now();
    // Runs before the ready files, so a deletion first noticed in this flush waits at least until
    // the next one.
    confirm_deletions(now);
    std::vector<std::filesystem::path> ready;
    for (auto it = pending_changes_.begin(); it != pending_changes_.end();) {
      if (std::chrono::duration_cast<std::chrono::milliseconds>(now - it->second) >= inner_.watcher_settings.quiet) {
        ready.push_back(it->first);
        // The path leaves the map before it is handled, so a file that fails to parse is not tried
        // again from here until a new event names it.
        it = pending_changes_.erase(it);
      } else {
        ++it;
      }
    }
    for (const auto& path : ready) handle(path, now);
    if (inner_.watcher_settings.passed) inner_.watcher_settings.passed(now);
  }

  void confirm_deletions(common::SteadyTime now) {
    auto folder = inner_.copy_folder();
    // Without a folder or an open cache the deletions stay pending and are looked at again in a
    // later flush.
    if (!folder) return;
    bool removed = false;
    {
      std::lock_guard lock(inner_.cache_mutex);
      if (!inner_.cache) return;
      std::vector<std::string> vanished;
      for (auto it = pending_deletes_.begin(); it != pending_deletes_.end();) {
        if (now - it->second < inner_.watcher_settings.deletion_grace) {
          ++it;
          continue;
        }
        // The disk is asked a second time: a file that came back during the grace keeps its row.
        // Either way the entry has served its purpose and is dropped.
        if (!is_prompt_file(*folder, it->first)) vanished.push_back(it->first);
        it = pending_deletes_.erase(it);
      }
      for (const std::string& key : vanished) (void)inner_.cache->delete_file_metadata(key);
      removed = !vanished.empty();
    }
    if (removed) inner_.emit_updated();
  }

  void handle(const std::filesystem::path& path, common::SteadyTime now) {
    auto folder = inner_.copy_folder();
    if (!folder) return;
    // Held through parsing and writing, so a full re-index cannot change the rows between the
    // lookup and the update.
    std::lock_guard lock(inner_.cache_mutex);
    if (!inner_.cache) return;
    cache_db::CacheDatabase& cache = *inner_.cache;
    if (!has_text_name(*folder, path)) return;
    std::string key = vault_relative_path(*folder, path);
    auto row = cache.get_file_metadata(key);
    // `row` is false when the query failed and `*row` when there is no such row. Both count as not
    // indexed, so `(*row)->is_favorite` below is reached only with a real row.
    bool indexed = row && *row;

    if (!is_prompt_file(*folder, key)) {
      // The grace starts at this flush, not at the event. With 300 ms of quiet and 2000 ms of
      // grace, the row outlives the last event by at least 2300 ms.
      if (indexed) pending_deletes_[key] = now;
      return;
    }
    auto document = file_parser::parse_markdown_file(path);
    if (!document && document.error().kind() == file_parser::ParseError::Kind::TooLarge)
      common::log_error_line("Failed to parse " + quoted_path(path) + ": " + document.error().message());
    if (!document) {
      // Any other failure leaves the row with its last readable content. An indexed file that
      // became empty is stored with an empty body, and takes its favorite flag from the row
      // because there is no document to give one.
      if (document.error().kind() != file_parser::ParseError::Kind::EmptyFile || !indexed) return;
      (void)cache.update_file_metadata(key, file_parser::title_from_file_name(path), "", common::sha256_hex(""),
                                       (*row)->is_favorite);
      inner_.emit_updated();
      return;
    }
    // An update passes no creation time or usage count; only a new row takes them from the
    // document. The rename is tried before the insert, since otherwise the old row would stay
    // behind and its history would be deleted with it.
    if (indexed) {
      (void)cache.update_file_metadata(key, document->title, document->body, document->content_hash,
                                       document->is_favorite);
    } else if (!move_renamed_row(cache, *folder, key, *document)) {
      (void)cache.insert_file_metadata_full(key, document->title, document->body, document->content_hash,
                                            document->created_at, document->modified_at, document->is_favorite,
                                            document->usage_count);
    }
    inner_.emit_updated();
  }

  // A new file with the content of an indexed file that is gone takes over
  // that file's row, which keeps its creation time and usage.
  bool move_renamed_row(cache_db::CacheDatabase& cache, const std::filesystem::path& folder, const std::string& key,
                        const file_parser::Document& document) {
    auto candidates = cache.get_paths_with_hash(document.content_hash, key);
    if (!candidates) return false;
    for (const std::string& candidate : *candidates) {
      // A candidate still on disk means the new file is a copy, not a move, and needs a row of its
      // own.
      if (is_prompt_file(folder, candidate)) continue;
      // If this row cannot be renamed, the next one with the same content is tried; when none
      // works, the caller inserts a new row.
      if (!cache.rename_file_path(candidate, key)) continue;
      (void)cache.update_file_metadata(key, document.title, document.body, document.content_hash,
                                       document.is_favorite);
      inner_.events.emit_all("vault://renamed", RenameEvent{candidate, key});
      // If `a.md` became `b.md`, the row now belongs to `b.md`, and nothing is left to delete
      // under `a.md`.
      pending_deletes_.erase(candidate);
      return true;
    }
    return false;
  }

  VaultManager::Inner& inner_;
  ChangeChannel& changes_;
  const WatcherThread& self_;
  // Full path to the time of its latest event.
  std::map<std::filesystem::path, common::SteadyTime> pending_changes_;
  // Vault-relative key to the time the file was found missing.
  std::map<std::string, common::SteadyTime> pending_deletes_;
};

}  // namespace

void process_file_events(VaultManager::Inner& inner, ChangeChannel& changes, const WatcherThread& self) {
  FileEventProcessor(inner, changes, self).run();
}

// A failure is logged and shown to the page but not returned, so the caller carries on without
// live updates.
void start_watcher_or_warn(const VaultManager& manager, VaultManager::Inner& inner) {
  auto started = manager.watch_vault();
  if (started) {
    common::log_error_line("File watcher started successfully");
    return;
  }
  std::string text = "Failed to start file watcher: " + started.error().message();
  common::log_error_line("Warning: " + text);
  inner.events.emit_all("vault://error", text);
}


std::expected<void, VaultError> VaultManager::watch_vault() const {
  auto folder = vault_path();
  if (!folder) return std::unexpected(VaultError::no_vault_configured());
  auto channel = std::make_shared<ChangeChannel>();
  auto sender = std::make_shared<ChangeChannel::Sender>(channel);
  // The new notifier is started before the old watcher is stopped, so a failure here leaves the
  // old one running. After this function returns, the sender lives only in the callback and goes
  // when the notifier destroys it.
  auto notifier =
      inner_->watcher_settings.watch_folder(*folder, [sender](ChangeMessage message) { sender->send(std::move(message)); });
  if (!notifier) return std::unexpected(VaultError::with_text(VaultError::Kind::NotifyError, notifier.error()));

  inner_->stop_watcher();
  {
    std::unique_lock lock(inner_->notifier_mutex);
    inner_->notifier = std::move(*notifier);
  }
  auto watcher = std::make_unique<WatcherThread>();
  // `self` stays valid when `watcher` is moved below, because only the pointer moves, not the
  // object. The thread owns neither `inner` nor `self`, so both must outlive it.
  watcher->thread = std::thread([inner = inner_.get(), channel, &self = *watcher] {
    process_file_events(*inner, *channel, self);
  });
  std::unique_lock lock(inner_->stop_mutex);
  inner_->watcher = std::move(watcher);
  return {};
}

}  // namespace qb::vault_manager

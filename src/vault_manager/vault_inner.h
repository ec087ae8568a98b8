// The shared record behind every `VaultManager` handle, and the pieces of
// the service that its source files share. Internal to vault_manager.
#pragma once

#include <atomic>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "cache_db/cache_db.h"
#include "file_parser/file_parser.h"
#include "vault_manager/change_channel.h"
#include "vault_manager/change_notifier.h"
#include "vault_manager/prefix_page_builder.h"
#include "vault_manager/vault_manager.h"

namespace qb::vault_manager {

// The watcher thread and the flag that asks it to end.
struct WatcherThread {
  std::atomic<bool> stop{false};
  std::thread thread;
};

struct VaultManager::Inner {
  Inner(shell::EventSink& events, config_store::ConfigStore config, WatcherSettings watcher_settings,
        PrefixPageSettings page_settings)
      : config(std::move(config)),
        events(events),
        watcher_settings(std::move(watcher_settings)),
        page_builder(*this, std::move(page_settings)) {}
  Inner(const Inner&) = delete;
  Inner& operator=(const Inner&) = delete;
  ~Inner();  // stops the page builder and the watcher and waits for their threads

  mutable std::shared_mutex folder_mutex;
  std::optional<std::filesystem::path> folder;
  mutable std::mutex cache_mutex;
  std::optional<cache_db::CacheDatabase> cache;
  // The vault folder while it is gone; its cache is closed meanwhile, so
  // nothing is listed that could not be opened. Under cache_mutex.
  std::optional<std::filesystem::path> missing_folder;
  bool index_failed = false;  // the last full index or reconciliation failed; under cache_mutex
  // A second connection to the same file, which commands read through, so
  // they see the last committed cache while a long write runs.
  mutable std::mutex reader_mutex;
  std::optional<cache_db::CacheDatabase> reader;
  config_store::ConfigStore config;
  shell::EventSink& events;
  mutable std::shared_mutex notifier_mutex;
  std::unique_ptr<ChangeNotifier> notifier;
  mutable std::shared_mutex stop_mutex;
  std::unique_ptr<WatcherThread> watcher;
  const WatcherSettings watcher_settings;
  std::mutex reconcile_mutex;
  std::thread reconciler;        // under reconcile_mutex
  bool reconciling = false;      // under reconcile_mutex
  bool reconcile_again = false;  // under reconcile_mutex
  std::atomic<bool> closing{false};
  // Keeps the short prefixes' pages current; its lock comes before the cache's.
  PrefixPageBuilder page_builder;

  std::optional<std::filesystem::path> copy_folder() const {
    std::shared_lock lock(folder_mutex);
    return folder;
  }
  // Asks the watcher thread to end and waits for it, then drops the notifier.
  void stop_watcher();
  // Puts `opened` in place of the open cache, with its reader beside it.
  void use_cache(std::optional<cache_db::CacheDatabase> opened, const std::filesystem::path& cache_path);
  // Closes the cache of the vault folder `folder`, which is gone.
  void close_cache_of_missing(const std::filesystem::path& folder);
  // Why there is no cache to use: the vault folder is missing, or there is
  // no vault. Under cache_mutex.
  VaultError no_cache_error() const {
    if (missing_folder) return VaultError::with_path(VaultError::Kind::PathNotFound, *missing_folder);
    return VaultError::no_vault_configured();
  }
  // Runs `read` on the reader, or on the cache when there is no reader.
  template <class Read>
  auto read_cache(Read read) -> decltype(read(std::declval<cache_db::CacheDatabase&>())) {
    {
      std::lock_guard lock(reader_mutex);
      if (reader) return read(*reader);
    }
    std::lock_guard lock(cache_mutex);
    if (!cache) return std::unexpected(no_cache_error());
    return read(*cache);
  }
  // After a change to the cache's rows.
  void emit_updated() {
    page_builder.content_changed();
    events.emit_all("vault://updated", nullptr);
  }
};

std::filesystem::path cache_path_of(const std::filesystem::path& folder);

// Fails with `PathNotFound` when `folder` is not there, or is no folder.
std::expected<void, VaultError> folder_present(const std::filesystem::path& folder);

// Lowers the calling thread's priority, for work in the background that
// yields to the window and the page; threads it starts inherit it.
void lower_thread_priority();

// The path in double quotes with quotes, backslashes and control characters
// escaped and bytes that are not UTF-8 written as \xNN, for log lines.
std::string quoted_path(const std::filesystem::path& path);

// Creates the folder ".quillbeacon" in `folder` when nothing is there.
std::expected<void, VaultError> make_hidden_folder(const std::filesystem::path& folder);

// Opens the cache at `cache_path`; a damaged one is rebuilt from the prompt
// files below `folder` and opened again.
std::expected<cache_db::CacheDatabase, VaultError> open_or_rebuild(const std::filesystem::path& folder,
                                                         const std::filesystem::path& cache_path);

// The hidden folder made when missing, then `open_or_rebuild` of its cache.
std::expected<cache_db::CacheDatabase, VaultError> open_in_hidden_folder(const std::filesystem::path& folder);

// Opens the current vault's cache anew (creating it when it is missing) and
// puts it in place of the open one; a failure is reported with a warning
// line and "vault://error", and the open cache stays.
bool reopen_cache(VaultManager::Inner& inner);

// The full re-index behind `VaultManager::index_vault`.
std::expected<uint64_t, VaultError> index_vault(VaultManager::Inner& inner);

// Brings the cache in line with the folder, reading only files whose stamp
// changed; whether the cache changed. Gives up, changing nothing, once
// `stop` is set.
std::expected<bool, VaultError> reconcile_vault(VaultManager::Inner& inner, const std::atomic<bool>& stop);

// Rebuilds a damaged cache file from the prompt files below `folder`,
// keeping the favourites and usage counts that can still be read from it.
std::expected<void, VaultError> rebuild_cache_from_vault(const std::filesystem::path& folder,
                                                         const std::filesystem::path& cache_path);

// Writes the flipped favourite flag into the header of the row's file when
// that file exists, then flips the row's flag. A path that has become a
// symbolic link (or passes through one) is refused; a failed header rewrite
// fails the call and leaves the row as it was.
std::expected<void, VaultError> toggle_favorite(cache_db::CacheDatabase& cache, const std::filesystem::path& folder,
                                                const std::string& file_path);

// The body of the watcher thread.
void process_file_events(VaultManager::Inner& inner, ChangeChannel& changes, const WatcherThread& self);

// Starts the watcher; on failure writes the warning and sends "vault://error".
void start_watcher_or_warn(const VaultManager& manager, VaultManager::Inner& inner);

enum class WalkMode {
  Indexing,  // a vault folder that cannot be read fails the walk
  Rebuild,   // nothing fails the walk
};

// A prompt file the walk found, with its status at that moment.
struct FoundFile {
  std::filesystem::path path;
  uint64_t size = 0;
  // None for a file changed in the last moments, which may change again unseen.
  std::optional<cache_db::FileStamp> stamp;
};

// Regular Markdown files below `folder` (links neither followed nor kept,
// so a rebuild never writes a header through one), in walk order, without
// hidden components and without names that are not valid UTF-8 (each
// skipped with a line). Sub-folders that cannot be read are skipped with a
// line.
std::expected<std::vector<FoundFile>, VaultError> walk_markdown(const std::filesystem::path& folder, WalkMode mode);

using ParseFailed = std::function<void(const std::filesystem::path& path, const file_parser::ParseError& error)>;
using ParseResult = std::expected<file_parser::Document, file_parser::ParseError>;
// Takes a run of consecutive parsed files, `first` the index of its first;
// returns false to stop.
using ParsedRun = std::function<bool(size_t first, std::span<ParseResult> run)>;

// Parses `files` on a pool of worker threads and hands the results to
// `take` on the calling thread in input order, a run at a time. The workers
// stay within a bounded number of files and of bytes of what `take` has had.
void parse_in_order(const std::vector<FoundFile>& files, const ParsedRun& take);

// Parses `files` (`parse_in_order`) and writes each file that parses,
// with its stamp, through `writer` under its vault-relative path, in input
// order and in batches as the files come. `failed` hears of each file that does not parse, in order.
// Returns the keys written; the first failed write ends it with its error.
sql::Result<std::vector<std::string>> write_prompt_files(cache_db::CacheDatabase::BatchWriter& writer,
                                                         const std::filesystem::path& folder,
                                                         const std::vector<FoundFile>& files,
                                                         const ParseFailed& failed);

enum class Entry { Missing, File, NotTheFile };

// What the vault-relative path names, taken as it is written: a path that
// passes through a symbolic link, or names one or anything but a regular
// file, is not the file the walk indexed (the walk follows no link), and
// neither is one that is absolute or has a "..", "." or empty component,
// which is never looked up.
Entry entry_at(const std::filesystem::path& folder, std::string_view file_path);

// Whether `path` below `folder` is named as a prompt file is: a prompt
// file's name (`common::is_prompt_file_name`) in no hidden folder.
bool is_prompt_path(const std::filesystem::path& folder, const std::filesystem::path& path);

// The indexing rule for a vault-relative path: a prompt path that
// `entry_at` finds to be `Entry::File`, so the watcher, a re-index and a
// reconciliation agree on every entry (a folder replaced by a link too).
bool is_prompt_file(const std::filesystem::path& folder, std::string_view file_path);

// Whether a path below `folder` has a component that begins with "."; for a
// path outside the folder every component counts.
bool has_hidden_component(const std::filesystem::path& folder, const std::filesystem::path& path);

// Whether the part of `path` below `folder` is valid UTF-8; writes the
// skip line when it is not.
bool has_text_name(const std::filesystem::path& folder, const std::filesystem::path& path);

}  // namespace qb::vault_manager

// The vault service: the current vault folder, its search cache, the folder
// watcher that keeps the cache in step with the prompt files, full-text
// search, browsing, favourites and usage counts.
//
// `VaultManager` is a cheap handle; copies share one record. Locks: the
// vault folder (reader-writer), the cache (mutex), the watcher and its stop
// signal (reader-writer each). An operation that needs two takes the vault
// folder before the cache; the cache lock is held for all database work of
// an operation, so indexing, the watcher and the commands that write run
// one after another on the cache. Commands that only read go through a
// second connection and see the cache as last committed, so they answer
// while a long index runs. No lock is held while the settings store is called.
//
// The first page of a one- or two-letter query comes from pages stored in
// the cache, which a builder thread keeps current (`PrefixPageSettings`).
//
// Events go to every window through the event sink: "vault://updated"
// (null) after indexing and after each change the watcher handled,
// "vault://renamed" (`RenameEvent`) when the watcher recognises a moved
// file, and "vault://error" (a text) when the watcher cannot start or the
// vault folder goes away ("Vault folder not found: ..."); when it is back,
// its cache is opened (or made) anew and the vault indexed.
// Progress lines go to standard error.
#pragma once

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "cache_db/cache_db.h"
#include "config_store/config_store.h"
#include "file_parser/file_parser.h"
#include "shell/event_sink.h"
#include "vault_manager/change_notifier.h"
#include "vault_manager/vault_error.h"

namespace qb::vault_manager {

// Payload of "vault://renamed"; both paths vault-relative.
struct RenameEvent {
  std::string old_path;
  std::string new_path;
  bool operator==(const RenameEvent&) const = default;
};
void to_json(nlohmann::ordered_json& json, const RenameEvent& event);

// How the folder watcher learns of changes: the platform's recursive
// notifier by default; tests put their own in front of it.
using FolderWatchFactory = std::function<std::expected<std::unique_ptr<ChangeNotifier>, std::string>(
    const std::filesystem::path& folder, ChangeCallback callback)>;

// Where a test steps in to change the folder at a chosen moment; the
// program sets none.
struct TestHooks {
  // Called by a full index or a reconciliation once it has walked the
  // folder, before it compares.
  std::function<void()> after_walk;
  // Called by a delete once it holds the file's folder open and has found
  // the file in it, just before it removes the file.
  std::function<void()> before_removal;
};

// The folder watcher's settings. A changed file is handled once it has been
// quiet for `quiet`, and only at a gap of `pause` in the reports; a
// vanished file's row goes once the file has stayed missing for
// `deletion_grace`.
struct WatcherSettings {
  std::chrono::milliseconds quiet{300};
  std::chrono::milliseconds pause{50};
  std::chrono::milliseconds deletion_grace{2000};
  FolderWatchFactory watch_folder = watch_folder_recursively;
  // Called on the watcher's thread after each pass over what is pending,
  // with the (`common::steady_now`) time that pass went by; lets a test on
  // a manual clock wait until the watcher has caught up.
  std::function<void(std::chrono::steady_clock::time_point)> passed;
  TestHooks test_hooks;
};

// Whether `folder` is a vault's cache folder or lies inside one: a
// ".quillbeacon" folder that holds the cache file "cache.db", as written or
// with its links followed. Such a folder is no vault (`PathInCacheFolder`);
// any other folder named ".quillbeacon" may be one.
bool lies_in_cache_folder(const std::filesystem::path& folder);

// How the short prefixes' pages (`cache_db::CacheDatabase::plan_prefix_pages`)
// are kept: built on a thread of their own at a lower priority once the
// full-text content has stayed unchanged for `quiet`, and again after each
// change. With `rest`, each build is followed by a rest as long as it ran,
// so while the vault keeps changing the building takes at most half of one
// core.
struct PrefixPageSettings {
  std::chrono::milliseconds quiet{1000};
  bool rest = true;
  // A prefix that fewer rows match is searched at each key press, which
  // costs little: ranking takes a few microseconds a row.
  int64_t min_matches = 500;
  // Called on the builder's thread after each page it computed, before it is
  // stored; lets a test change the vault in between.
  std::function<void()> page_computed;
  // Called on the builder's thread after each build that left every page
  // current; lets a test wait for one.
  std::function<void()> built;
};

// `path` without the leading components of `folder` (whole components
// only), as text with invalid UTF-8 replaced; a path outside the folder
// stays whole. The key of every cache row.
std::string vault_relative_path(const std::filesystem::path& folder, const std::filesystem::path& path);

// The Markdown files below `folder`, as the walk meets them: regular files
// only, symbolic links neither followed nor kept, names beginning with "."
// skipped with everything inside. The first unreadable folder fails the walk.
std::expected<std::vector<std::filesystem::path>, VaultError> scan_markdown_files(const std::filesystem::path& folder);

class VaultManager {
 public:
  // Opens the stored vault's cache when it has one (rebuilding a damaged
  // one), or makes and indexes a new one when the folder has none, and
  // starts watching the folder (a missing one is waited for). `events` must
  // outlive every copy of the handle.
  static std::expected<VaultManager, VaultError> create(shell::EventSink& events, config_store::ConfigStore config,
                                                        WatcherSettings watcher = {}, PrefixPageSettings pages = {});

  std::optional<std::filesystem::path> vault_path() const;
  // Fails with `PathNotFound` ("Vault folder not found: <path>") while the
  // vault folder is not there (a drive not mounted yet, a folder deleted),
  // so a command that needs it says so before anything else; succeeds
  // without a vault. While it is missing the cache is closed too: from the
  // start when it was missing then, else once the watcher saw it go.
  std::expected<void, VaultError> ensure_folder_present() const;
  bool has_cache_db() const;
  // Whether the cache holds an index of the vault: it is open and the last
  // full index or reconciliation of it did not fail.
  bool is_indexed() const;
  std::expected<int64_t, VaultError> get_file_count() const;
  std::expected<bool, VaultError> is_file_indexed(const std::string& file_path) const;
  // Fails with "File is not indexed" for a path without a row, and with the
  // look-up's error when the cache cannot say.
  std::expected<void, VaultError> ensure_indexed(const std::string& file_path) const;
  // The whole indexed body, from the full-text table.
  std::expected<std::string, VaultError> get_full_body(const std::string& file_path) const;
  // Flips the favourite flag in the file's header (when the file exists),
  // then in the cache; a file write that fails leaves the cache as it was.
  std::expected<void, VaultError> toggle_favorite(const std::string& file_path) const;
  std::expected<void, VaultError> increment_usage(const std::string& file_path) const;
  std::expected<void, VaultError> delete_file_metadata(const std::string& file_path) const;

  // One page of results: ranked full-text hits with "<mark>" highlights
  // (limit 20 by default), or for a blank query every row, favourites
  // first, then by title. Once `stop` is requested, waiting for the cache or
  // searching, it gives up with `SearchSuperseded`.
  std::expected<std::vector<cache_db::FileMetadata>, VaultError> search_files(const std::string& query,
                                                                    std::optional<int64_t> limit,
                                                                    std::optional<int64_t> offset,
                                                                    std::stop_token stop = {}) const;
  std::expected<int64_t, VaultError> get_search_result_count(const std::string& query,
                                                             std::stop_token stop = {}) const;

  // Makes `folder` (made absolute) the vault: refuses a path that is not
  // valid UTF-8 (`PathNotText`), a missing folder or one that
  // `lies_in_cache_folder` (`PathInCacheFolder`), each with the old
  // watcher still running; then stops the old watcher, opens
  // or creates ".quillbeacon/cache.db" (rebuilding a damaged one from the
  // prompt files, favourites and usage counts kept), stores the folder in
  // the settings and starts watching it.
  std::expected<void, VaultError> set_vault_directory(const std::filesystem::path& folder) const;

  // The prompt files the page writes. Paths are vault-relative and pass the
  // path rules; a file the page reads for editing or saves must be indexed
  // and is taken only as itself: a path that is now a symbolic link, or
  // passes through one, is "File is not indexed". Failures are
  // `PromptFileFailed` with the page's texts ("No vault directory set",
  // "File not found: a.md", "Failed to update file: ..."). The cache follows
  // through the folder watcher.
  //
  // A new file named after its header title (`choose_free_file_name`),
  // created exclusively, never through a link; returns its full path.
  std::expected<std::filesystem::path, VaultError> create_file(const std::string& content) const;
  // The file as the editor shows it, with the hash that names this version.
  std::expected<file_parser::EditablePrompt, VaultError> read_for_editing(const std::string& file_path) const;
  // Saves the editor's whole text over the file by `merge_edited_text`: only
  // what the edit changed is written, an edit that changes nothing writes
  // nothing. With `loaded_hash`, a file whose content hash is no longer that
  // one is refused with `common::kChangedOnDisk` and not written.
  std::expected<void, VaultError> update_file(const std::string& file_path, const std::string& content,
                                              const std::optional<std::string>& loaded_hash = std::nullopt) const;
  // Removes the file and its row; succeeds when either went, else "Prompt
  // not found: ...". The file is removed through its folders themselves,
  // each opened from the one above without following a link, so a folder
  // swapped for a link meanwhile cannot lead the removal out of the vault.
  // A file that cannot be reached or removed fails the call ("Failed to
  // delete file a.md: <cause>") and keeps its row; a file already gone only
  // loses its row. A row that cannot be removed is written to standard error.
  std::expected<void, VaultError> delete_file(const std::string& file_path) const;

  // Brings the cache in line with the prompt files; returns how many were written.
  std::expected<uint64_t, VaultError> index_vault() const;

  // Brings the cache in line with the folder after changes the watcher did
  // not see: files added, changed, renamed (a row moves to a new file of the
  // same content whose old file is gone, keeping its usage) or removed. A
  // file whose size and modification time equal its row's is not read, one
  // whose content hash equals its row's is not written; rows follow the
  // same rules as a full index. Sends "vault://renamed" for each moved row
  // and "vault://updated" when the cache changed; returns whether it did.
  std::expected<bool, VaultError> reconcile() const;
  // `reconcile` on a thread of its own at a lower priority, failures as a
  // warning line; a call while one runs makes it run once more.
  void reconcile_in_background() const;

  // Starts the folder watcher for the current vault (stopping one that runs).
  std::expected<void, VaultError> watch_vault() const;

  struct Inner;

 private:
  explicit VaultManager(std::shared_ptr<Inner> inner) : inner_(std::move(inner)) {}
  std::shared_ptr<Inner> inner_;
};

}  // namespace qb::vault_manager

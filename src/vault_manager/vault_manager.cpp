/*
 * Carries a vault from a stored or chosen path to an open cache and back to a closed one. Opening
 * goes through the hidden folder, then the open with its one rebuild, and ends in `use_cache`,
 * which swaps the writing connection, the command reader and the page builder's reader as one
 * step. Handles share one `Inner`, whose folder, cache, reader and reconcile state each have their
 * own mutex; the folder lock comes before the cache lock, and the cache lock before the reader
 * lock. Reads go through `read_cache`, writes lock the cache themselves. The watcher and the
 * background reconciliation must be joined before `Inner` goes.
 */
#include "vault_manager/vault_manager.h"

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "common/diagnostics.h"
#include "common/os_error.h"
#include "common/text.h"
#include "vault_manager/vault_inner.h"

namespace qb::vault_manager {
namespace {

std::string path_text(const std::filesystem::path& path) { return common::lossy_path_text(path); }

bool is_integrity_failure(const sql::Error& error) { return error.kind() == sql::Error::Kind::NotReadOnly; }

// Compares the files themselves, so two spellings of a path, or a path through a link, count as
// the same. A failed comparison, such as when neither file exists, gives false.
bool same_file(const std::filesystem::path& a, const std::filesystem::path& b) {
  std::error_code error;
  return std::filesystem::equivalent(a, b, error);
}

// A search that ended because it was stopped says so, not what SQLite said.
VaultError search_error(const sql::Error& error, const std::stop_token& stop) {
  return stop.stop_requested() ? VaultError::search_superseded() : VaultError::from(error);
}

}  // namespace

// The reconciliation yields to the window and the page, which are drawing
// their first frames while it runs; its parser threads inherit this.
void lower_thread_priority() {
  // On Linux a thread id given to `setpriority` changes that thread alone, so this must run on the
  // thread to be slowed. The result is dropped: a refusal just leaves the normal priority.
  constexpr int kBackgroundNice = 10;
  (void)::setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()), kBackgroundNice);
}

// Succeeds when the folder is already there, so it can run at each opening. The vault folder
// itself must exist, because `mkdir` makes one level only.
std::expected<void, VaultError> make_hidden_folder(const std::filesystem::path& folder) {
  std::filesystem::path hidden = folder / ".quillbeacon";
  if (auto moved = cache_db::move_link_aside(hidden); !moved)
    return std::unexpected(VaultError::with_path(VaultError::Kind::VaultDirCreationFailed, hidden, moved.error()));
  struct stat info;
  // `lstat` looks at the name itself without following it, so whatever still stands there counts
  // as present, even a plain file; in that case the failure shows up at the opening of the cache.
  if (::lstat(hidden.c_str(), &info) == 0) return {};
  common::log_error_line("Creating .quillbeacon directory in vault: " + path_text(hidden));
  if (::mkdir(hidden.c_str(), 0777) != 0)
    return std::unexpected(
        VaultError::with_path(VaultError::Kind::VaultDirCreationFailed, hidden, common::os_error_text(errno)));
  return {};
}

// Opens the vault's cache; a damaged one, or one in an older layout, is
// rebuilt from the prompt files and opened again.
std::expected<cache_db::CacheDatabase, VaultError> open_or_rebuild(const std::filesystem::path& folder,
                                                         const std::filesystem::path& cache_path) {
  auto cache = cache_db::CacheDatabase::open(cache_path);
  if (cache) {
    common::log_error_line("Cache database opened successfully");
    return std::move(*cache);
  }
  // Only these two causes lead to a rebuild. With any other failure the error goes back to the
  // caller and the cache file is not rebuilt.
  bool outdated = cache.error() == cache_db::outdated_cache_error();
  if (!outdated && !is_integrity_failure(cache.error())) {
    common::log_error_line("ERROR: Failed to open cache database: " + cache.error().message());
    return std::unexpected(VaultError::from(cache.error()));
  }
  common::log_error_line(outdated ? "Cache format is outdated, rebuilding from vault files..."
                          : "Cache corrupted, rebuilding from vault files...");
  // The rebuild works on the path, not on an open connection, so the result has to be opened
  // again. That happens once: a second failure is returned, not answered with another rebuild.
  if (auto rebuilt = rebuild_cache_from_vault(folder, cache_path); !rebuilt) return std::unexpected(rebuilt.error());
  common::log_error_line("Cache rebuilt, reopening database...");
  auto reopened = cache_db::CacheDatabase::open(cache_path);
  if (!reopened) {
    common::log_error_line("ERROR: Failed to open rebuilt cache: " + reopened.error().message());
    return std::unexpected(VaultError::from(reopened.error()));
  }
  // The move is needed: `reopened` has another error type than the return value, so `*reopened`
  // would otherwise be taken as a copy.
  return std::move(*reopened);
}

std::expected<cache_db::CacheDatabase, VaultError> open_in_hidden_folder(const std::filesystem::path& folder) {
  if (auto made = make_hidden_folder(folder); !made) return std::unexpected(made.error());
  return open_or_rebuild(folder, cache_path_of(folder));
}

// Works on a copy of the folder path, so no folder lock is held during the opening or a rebuild.
// On failure the state of `inner` is left as it was and the windows get the error text; false also
// means that no vault is set, which is reported to nobody.
bool reopen_cache(VaultManager::Inner& inner) {
  auto folder = inner.copy_folder();
  if (!folder) return false;
  auto cache = open_in_hidden_folder(*folder);
  if (!cache) {
    std::string text = "Failed to open the vault's cache: " + cache.error().message();
    common::log_error_line("Warning: " + text);
    inner.events.emit_all("vault://error", text);
    return false;
  }
  inner.use_cache(std::move(*cache), cache_path_of(*folder));
  return true;
}


void to_json(nlohmann::ordered_json& json, const RenameEvent& event) {
  json = nlohmann::ordered_json{{"old_path", event.old_path}, {"new_path", event.new_path}};
}

// `closing` is set first because a running reconciliation was handed that flag, and its loop also
// ends on it. The reconcile lock is released before the join: the thread takes the same lock after
// each pass, so joining under it would deadlock. The thread uses this object by reference, hence
// the join before any member is destroyed.
VaultManager::Inner::~Inner() {
  closing = true;
  page_builder.stop();
  {
    std::lock_guard lock(reconcile_mutex);
    reconcile_again = false;
  }
  if (reconciler.joinable()) reconciler.join();
  stop_watcher();
}

void VaultManager::Inner::use_cache(std::optional<cache_db::CacheDatabase> opened,
                                    const std::filesystem::path& cache_path) {
  {
    // Builds are paused before the two locks are taken, and `close_cache_of_missing` keeps the
    // same order. Both readers are dropped before the cache they belong to is replaced, so no
    // reader of the old vault remains beside the new cache.
    auto held = page_builder.stop_and_pause_builds();
    std::lock_guard cache_lock(cache_mutex);
    std::lock_guard reader_lock(reader_mutex);
    reader.reset();
    page_builder.use_reader(std::nullopt, held);
    cache = std::move(opened);
    missing_folder.reset();
    index_failed = false;
    // An empty `opened` means close only: all three connections are gone by now, and the builder
    // is not told of new content.
    if (!cache) return;
    // Without a reader, commands read through the cache's own connection.
    auto opened_reader = cache_db::CacheDatabase::open_reader(cache_path);
    if (opened_reader) reader = std::move(*opened_reader);
    else common::log_error_line("Warning: Commands wait for indexing: " + opened_reader.error().message());
    // Without one of its own, the builder builds nothing; searches are as fast as before.
    auto builder_reader = cache_db::CacheDatabase::open_reader(cache_path);
    if (builder_reader) page_builder.use_reader(std::move(*builder_reader), held);
    else common::log_error_line("Warning: Short searches are not sped up: " + builder_reader.error().message());
  }
  // Called after the block, once the builder's hold and both locks have been released.
  page_builder.content_changed();
}

// Closes the same three connections as `use_cache`, but records `gone` as missing instead of
// clearing that note. `folder` stays set, so the vault remains the chosen one while it is away.
void VaultManager::Inner::close_cache_of_missing(const std::filesystem::path& gone) {
  auto held = page_builder.stop_and_pause_builds();
  std::lock_guard cache_lock(cache_mutex);
  std::lock_guard reader_lock(reader_mutex);
  reader.reset();
  page_builder.use_reader(std::nullopt, held);
  cache.reset();
  missing_folder = gone;
}

void VaultManager::Inner::stop_watcher() {
  // Taking the watcher out under the lock means that of two callers only one gets it and joins;
  // the other finds null and goes on. The join itself runs without the lock. This must not be
  // called on the watcher's own thread, which cannot join itself.
  std::unique_ptr<WatcherThread> running;
  {
    std::unique_lock lock(stop_mutex);
    running = std::move(watcher);
  }
  if (running) {
    running->stop = true;
    running->thread.join();
  }
  std::unique_lock lock(notifier_mutex);
  // The notifier goes only after the thread has been joined, so the thread is not running while it
  // is destroyed.
  notifier.reset();
}

std::expected<VaultManager, VaultError> VaultManager::create(shell::EventSink& events, config_store::ConfigStore config,
                                                             WatcherSettings watcher_settings,
                                                             PrefixPageSettings page_settings) {
  // `config` is passed without a move because the next line still reads the vault path from it.
  auto inner = std::make_shared<Inner>(events, config, std::move(watcher_settings), std::move(page_settings));
  inner->folder = config.get_vault_path();
  if (inner->folder) {
    std::filesystem::path cache_path = cache_path_of(*inner->folder);
    std::error_code error;
    // Must be asked before the opening, which can create the file. The answer decides what a
    // failure means: with a cache there before, the start fails; with none, for example in a
    // folder that cannot be written, the program starts without a cache and logs a warning.
    bool had_cache = std::filesystem::exists(std::filesystem::status(cache_path, error));
    // A vault restored from a backup or synced without its cache gets a new
    // one (which the reconciliation after the start fills); a damaged cache
    // is rebuilt, rather than stopping the start.
    if (std::filesystem::is_directory(*inner->folder, error)) {
      auto cache = open_in_hidden_folder(*inner->folder);
      if (cache) inner->use_cache(std::move(*cache), cache_path);
      else if (had_cache) return std::unexpected(cache.error());
      // Without a cache the app still starts, as it did before.
      else common::log_error_line("Warning: " + cache.error().message());
    } else {
      // Missing from the start (a drive not mounted yet): as when it goes
      // while the program runs, until the watcher sees it back.
      inner->missing_folder = inner->folder;
    }
  }
  VaultManager manager(inner);
  // Also a folder that is missing now: the watcher picks it up when it is back.
  if (inner->folder) start_watcher_or_warn(manager, *inner);
  return manager;
}

std::optional<std::filesystem::path> VaultManager::vault_path() const { return inner_->copy_folder(); }

std::expected<void, VaultError> VaultManager::ensure_folder_present() const {
  auto folder = vault_path();
  if (!folder) return {};
  return folder_present(*folder);
}

bool VaultManager::has_cache_db() const {
  std::lock_guard lock(inner_->cache_mutex);
  return inner_->cache.has_value();
}

bool VaultManager::is_indexed() const {
  std::lock_guard lock(inner_->cache_mutex);
  // Both values are read under one lock, the one `use_cache` holds while it changes them, so a new
  // cache is never paired with the failure flag of the previous one.
  return inner_->cache.has_value() && !inner_->index_failed;
}

std::expected<int64_t, VaultError> VaultManager::get_file_count() const {
  return inner_->read_cache([](cache_db::CacheDatabase& cache) -> std::expected<int64_t, VaultError> {
    auto count = cache.get_file_count();
    if (!count) return std::unexpected(VaultError::from(count.error()));
    return *count;
  });
}

std::expected<bool, VaultError> VaultManager::is_file_indexed(const std::string& file_path) const {
  return inner_->read_cache([&](cache_db::CacheDatabase& cache) -> std::expected<bool, VaultError> {
    auto row = cache.get_file_metadata(file_path);
    if (!row) return std::unexpected(VaultError::from(row.error()));
    // An error means the look-up failed; an empty row is a valid answer and means not indexed.
    return row->has_value();
  });
}

std::expected<std::string, VaultError> VaultManager::get_full_body(const std::string& file_path) const {
  return inner_->read_cache([&](cache_db::CacheDatabase& cache) -> std::expected<std::string, VaultError> {
    auto body = cache.get_full_body(file_path);
    if (!body) return std::unexpected(VaultError::from(body.error()));
    return std::move(*body);
  });
}

std::expected<std::vector<cache_db::FileMetadata>, VaultError> VaultManager::search_files(const std::string& query,
                                                                                std::optional<int64_t> limit,
                                                                                std::optional<int64_t> offset,
                                                                                std::stop_token stop) const {
  return inner_->read_cache(
      [&](cache_db::CacheDatabase& cache) -> std::expected<std::vector<cache_db::FileMetadata>, VaultError> {
        // The stop may have come while this call waited for its connection, so it is checked
        // before the query starts. A stop during the query surfaces as an SQLite error, which
        // `search_error` turns into the same result.
        if (stop.stop_requested()) return std::unexpected(VaultError::search_superseded());
        auto rows = cache.search_files(query, limit, offset, stop);
        if (!rows) return std::unexpected(search_error(rows.error(), stop));
        return std::move(*rows);
      });
}

std::expected<int64_t, VaultError> VaultManager::get_search_result_count(const std::string& query,
                                                                         std::stop_token stop) const {
  return inner_->read_cache([&](cache_db::CacheDatabase& cache) -> std::expected<int64_t, VaultError> {
    if (stop.stop_requested()) return std::unexpected(VaultError::search_superseded());
    auto count = cache.get_search_result_count(query, stop);
    if (!count) return std::unexpected(search_error(count.error(), stop));
    return *count;
  });
}

std::expected<void, VaultError> VaultManager::toggle_favorite(const std::string& file_path) const {
  // The shared folder lock is held to the end, so `set_vault_directory`, which needs it
  // exclusively, cannot change the folder between the file write and the cache write.
  std::shared_lock folder_lock(inner_->folder_mutex);
  std::lock_guard cache_lock(inner_->cache_mutex);
  if (!inner_->folder || !inner_->cache) return std::unexpected(inner_->no_cache_error());
  // A prompt file that does not exist is no error for the toggle, so without this check a vault
  // that has gone away would have its flag changed in the cache alone.
  if (auto present = folder_present(*inner_->folder); !present) return std::unexpected(present.error());
  // The qualified name reaches the free function; unqualified, the member of the same name would
  // hide it.
  return vault_manager::toggle_favorite(*inner_->cache, *inner_->folder, file_path);
}

std::expected<void, VaultError> VaultManager::increment_usage(const std::string& file_path) const {
  std::shared_lock folder_lock(inner_->folder_mutex);
  std::lock_guard cache_lock(inner_->cache_mutex);
  if (!inner_->folder || !inner_->cache) return std::unexpected(inner_->no_cache_error());
  if (auto counted = inner_->cache->increment_usage_count(file_path); !counted)
    return std::unexpected(VaultError::from(counted.error()));
  return {};
}

// Removes the row alone and leaves the prompt file on disk. The builder is told because the stored
// pages may still list the row; `increment_usage` sends no such notice.
std::expected<void, VaultError> VaultManager::delete_file_metadata(const std::string& file_path) const {
  std::lock_guard lock(inner_->cache_mutex);
  if (!inner_->cache) return std::unexpected(inner_->no_cache_error());
  if (auto deleted = inner_->cache->delete_file_metadata(file_path); !deleted)
    return std::unexpected(VaultError::from(deleted.error()));
  inner_->page_builder.content_changed();
  return {};
}

std::expected<void, VaultError> VaultManager::set_vault_directory(const std::filesystem::path& chosen) const {
  // Stored absolute, so the indexing's prefix test can never misfire.
  std::error_code error;
  // Makes the path absolute from the working directory without resolving links. If that fails, the
  // path is used as it was given.
  std::filesystem::path folder = std::filesystem::absolute(chosen, error);
  if (error) folder = chosen;
  common::log_error_line("Setting vault directory to: " + path_text(folder));
  // The settings store text: such a path would come back as another folder.
  if (!common::is_valid_utf8(folder.native()))
    return std::unexpected(VaultError::with_path(VaultError::Kind::PathNotText, folder));

  // Every check comes before the current vault is touched: a choice that
  // fails leaves it current and watched.
  struct stat info;
  // `stat` follows links, so a link to a folder is accepted. Any failure to reach the path is
  // reported as not found.
  if (::stat(folder.c_str(), &info) != 0)
    return std::unexpected(VaultError::with_path(VaultError::Kind::PathNotFound, folder));
  if (!S_ISDIR(info.st_mode)) return std::unexpected(VaultError::with_path(VaultError::Kind::PathNotDirectory, folder));
  // The folder chooser can offer a vault's own cache folder.
  if (lies_in_cache_folder(folder))
    return std::unexpected(VaultError::with_path(VaultError::Kind::PathInCacheFolder, folder));

  if (auto made = make_hidden_folder(folder); !made) return std::unexpected(made.error());

  std::filesystem::path cache_path = cache_path_of(folder);
  common::log_error_line("Initializing cache database: " + path_text(cache_path));
  auto current = inner_->copy_folder();
  const bool same_vault = current && same_file(cache_path_of(*current), cache_path);
  if (same_vault) {
    // Choosing the open vault again: its connection closes before the file
    // is opened anew, so the log clean-up of the opening cannot hurt it.
    inner_->stop_watcher();
    inner_->use_cache(std::nullopt, cache_path);
  }
  auto cache = open_or_rebuild(folder, cache_path);
  if (!cache) return std::unexpected(cache.error());

  common::log_error_line("Saving vault path to config: " + path_text(inner_->config.path()));
  auto saved = inner_->config.set_vault_path(folder);
  // For another vault nothing has been swapped yet, so returning here keeps the old one running
  // and the new cache closes with its local. For the same vault the cache is already closed, so
  // the steps below must still put it back; the save error is returned at the end.
  if (!saved && !same_vault) return std::unexpected(VaultError::from(saved.error()));

  // The old watcher ends before folder and cache change, so it cannot apply a change from the old
  // folder to the new cache. For the same vault it was stopped above, and this call finds none to
  // join.
  inner_->stop_watcher();
  {
    std::unique_lock lock(inner_->folder_mutex);
    if (saved) inner_->folder = folder;
  }
  inner_->use_cache(std::move(*cache), cache_path);
  start_watcher_or_warn(*this, *inner_);
  if (!saved) return std::unexpected(VaultError::from(saved.error()));
  common::log_error_line("Vault directory set successfully");
  return {};
}

std::expected<uint64_t, VaultError> VaultManager::index_vault() const { return vault_manager::index_vault(*inner_); }

std::expected<bool, VaultError> VaultManager::reconcile() const {
  return reconcile_vault(*inner_, inner_->closing);
}

void VaultManager::reconcile_in_background() const {
  Inner& inner = *inner_;
  std::lock_guard lock(inner.reconcile_mutex);
  if (inner.reconciling) {
    // The running pass may have walked the folder already.
    inner.reconcile_again = true;
    return;
  }
  // `reconciling` is false here, so the earlier thread has already left its loop and the join is
  // short. It cannot be left out: assigning to a `std::thread` that is still joinable ends the
  // program.
  if (inner.reconciler.joinable()) inner.reconciler.join();
  inner.reconciling = true;
  // Captures a plain reference, not the shared pointer. With a shared pointer the thread could
  // drop the last one and run the destructor, which would then join its own thread.
  inner.reconciler = std::thread([&inner] {
    lower_thread_priority();
    while (true) {
      if (auto done = reconcile_vault(inner, inner.closing); !done)
        common::log_error_line("Warning: Failed to bring the cache in line with the vault folder: " +
                               done.error().message());
      std::lock_guard again_lock(inner.reconcile_mutex);
      // The request is taken and the end announced under one lock, so no call is lost: it either
      // sets the flag in time for another pass or sees `reconciling` false and starts a new
      // thread. Three calls during one pass lead to one further pass, not three.
      if (!std::exchange(inner.reconcile_again, false) || inner.closing) {
        inner.reconciling = false;
        return;
      }
    }
  });
}

}  // namespace qb::vault_manager

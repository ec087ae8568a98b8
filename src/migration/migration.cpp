/*
 * Carries out a migration and its rollback as a chain of steps that stops at the first error. File
 * steps report FileError and database steps sql::Error; as_sql joins the two, so callers see one
 * error type. The forward path goes from the backup through the vault's folders, the cache and the
 * record to export_all_prompts, and writes the marker last. The rollback uses the same
 * copy_database in the other direction, then the record to choose which vault files may go.
 * Nothing is kept in memory between calls: the state is what lies in the settings folder and the
 * vault.
 */
#include "migration/migration.h"

#include <sys/stat.h>

#include <cerrno>
#include <type_traits>

#include "common/clock.h"
#include "common/text.h"
#include "migration/file_io.h"
#include "migration/migration_record.h"
#include "migration/prompt_files.h"
#include "vault_manager/vault_manager.h"

namespace qb::migration {
namespace {

constexpr std::string_view kLegacyDatabase = "quillbeacon.db";
constexpr std::string_view kMarker = ".migration_completed";

// Whether the path's metadata can be read, symbolic links followed.
bool metadata_readable(const std::filesystem::path& path) {
  struct stat info;
  // Any failure of stat counts as absent: a dangling link or a folder that may not be searched as
  // well as a missing file.
  return ::stat(path.c_str(), &info) == 0;
}

// Where the file steps meet the database steps: a file failure goes on as
// the database layer's error, with its own text.
sql::Error as_sql_error(const FileError& error) { return sql::Error::wrapped(error.message()); }

// Takes the result by value so that a move-only value, such as MigrationRecord, can be moved out
// of it.
template <class T>
sql::Result<T> as_sql(FileResult<T> result) {
  if (!result) return std::unexpected(as_sql_error(result.error()));
  // A FileResult<void> holds no value to move, so the choice between the branches has to be made
  // at compile time.
  if constexpr (std::is_void_v<T>) return {};
  else return std::move(*result);
}

// SQLite leaves the error of a backup on the destination's connection, so callers pass the
// target's handle, not the source's.
sql::Error backup_error(sqlite3* db) {
  return sql::Error::from_sqlite(sqlite3_extended_errcode(db), sqlite3_errmsg(db));
}

// Copies the database at `from` into `to` (created or replaced) with SQLite's
// online backup, so a connection open on either file sees a whole database.
sql::Result<void> copy_database(const std::filesystem::path& from, const std::filesystem::path& to) {
  struct stat info;
  // Tested before either file is opened, so a missing source is reported in the system's words and
  // no empty database is created at `to`.
  if (::stat(from.c_str(), &info) != 0) return std::unexpected(as_sql_error(errno_error(errno)));
  // Both in the settings folder, which may be a link, as the older database opens.
  auto source = sql::Connection::open(from, sql::OpenMode::ReadOnly, sql::Links::Follow);
  if (!source) return std::unexpected(source.error());
  auto target = sql::Connection::open(to, sql::OpenMode::ReadWriteCreate, sql::Links::Follow);
  if (!target) return std::unexpected(target.error());
  sqlite3_backup* backup = sqlite3_backup_init(target->raw(), "main", source->raw(), "main");
  if (!backup) return std::unexpected(backup_error(target->raw()));
  // -1 copies all pages in one step. Success is SQLITE_DONE and not SQLITE_OK, and a busy or
  // locked database counts as a failure, with no second try.
  int stepped = sqlite3_backup_step(backup, -1);
  // Due whatever the step returned: it frees the backup and rolls back a write that did not
  // complete.
  sqlite3_backup_finish(backup);
  if (stepped != SQLITE_DONE) return std::unexpected(backup_error(target->raw()));
  return {};
}

FileResult<void> create_folders(const std::filesystem::path& path) {
  std::error_code ec;
  std::filesystem::create_directories(path, ec);
  // The error code decides, not the return value, which is false for a folder that was there
  // already.
  if (ec) return std::unexpected(file_error(ec));
  return {};
}

// Deletes the recorded files of `vault_dir` that are unchanged; files the
// user changed are the user's now and leave the record too.
FileResult<void> delete_exported(const std::filesystem::path& config_dir, const std::filesystem::path& vault_dir) {
  auto record = MigrationRecord::open(config_dir, vault_dir);
  if (!record) return std::unexpected(record.error());
  for (const auto& file : record->files()) {
    // A file that is gone, edited or replaced by a link is passed over without an error.
    if (!unchanged_since_export(vault_dir, file)) continue;
    std::error_code ec;
    std::filesystem::remove(vault_dir / file.name, ec);
    if (ec) return std::unexpected(file_error(ec));
  }
  if (auto removed = remove_leftover_temporaries(vault_dir); !removed) return removed;
  // Last on purpose: after a failure above, the lines are still in the record and another rollback
  // can recognise the same files.
  return record->forget_vault();
}

// Chooses the greatest file name, which is the latest backup while the seconds in the names have
// equally many digits: "quillbeacon_1700000100.db" beats "quillbeacon_1700000000.db". An empty
// result with `ec` clear means that no backup was found, with `ec` set that the folder could not
// be opened.
std::optional<std::filesystem::path> newest_backup(const std::filesystem::path& backups, std::error_code& ec) {
  std::optional<std::filesystem::path> newest;
  std::filesystem::directory_iterator entries(backups, ec);
  if (ec) return std::nullopt;
  for (std::error_code step; entries != std::filesystem::directory_iterator(); entries.increment(step)) {
    if (step) break;
    auto name = entries->path().filename();
    std::string text = common::lossy_path_text(name);
    if (!text.starts_with("quillbeacon_") || !text.ends_with(".db")) continue;
    if (!newest || name.native() > newest->filename().native()) newest = entries->path();
  }
  return newest;
}

}  // namespace

std::string_view to_string(MigrationStatus status) {
  switch (status) {
    case MigrationStatus::NotNeeded: return "NotNeeded";
    case MigrationStatus::Required: return "Required";
    case MigrationStatus::CompletedCanCleanup: return "CompletedCanCleanup";
    case MigrationStatus::Inconsistent: return "Inconsistent";
  }
  // Reached only by a value outside the enumeration.
  return "Inconsistent";
}

// The JSON library finds this overload by argument-dependent lookup, so it must stay in the enum's
// namespace; without it a status would be written as a number.
void to_json(nlohmann::ordered_json& json, MigrationStatus status) { json = to_string(status); }

void to_json(nlohmann::ordered_json& json, const ExportStats& stats) {
  json = nlohmann::ordered_json::object();
  json["success_count"] = stats.success_count;
  json["failed_count"] = stats.failed_count;
  json["failed_prompts"] = stats.failed_prompts;
}

MigrationStatus detect_migration_status(const std::filesystem::path& config_dir) {
  bool database = metadata_readable(config_dir / kLegacyDatabase);
  bool marker = metadata_readable(config_dir / kMarker);
  // The legacy file outlives a migration, so both together mean done and the database alone means
  // still to do. The marker without its database fits neither.
  if (database) return marker ? MigrationStatus::CompletedCanCleanup : MigrationStatus::Required;
  return marker ? MigrationStatus::Inconsistent : MigrationStatus::NotNeeded;
}

sql::Result<ExportStats> migrate_from_database(const std::filesystem::path& vault_dir,
                                               const std::filesystem::path& config_dir) {
  // A second run would write every prompt again, as "Title 1".
  if (metadata_readable(config_dir / kMarker))
    return std::unexpected(sql::Error::wrapped("The migration has already been completed"));
  // Refused before the first folder is made, so a bad vault path leaves nothing behind.
  if (vault_manager::lies_in_cache_folder(vault_dir))
    return std::unexpected(sql::Error::wrapped(
        vault_manager::VaultError::with_path(vault_manager::VaultError::Kind::PathInCacheFolder, vault_dir).message()));
  auto backups = config_dir / "backups";
  // SQLite creates a missing file but not the folder around it.
  if (auto made = as_sql(create_folders(backups)); !made) return std::unexpected(made.error());
  auto backup = backups / ("quillbeacon_" + std::to_string(common::unix_now()) + ".db");
  if (auto copied = copy_database(config_dir / kLegacyDatabase, backup); !copied)
    return std::unexpected(copied.error());
  // The cache is never written through a link the vault arrived with.
  if (auto made = as_sql(create_folders(vault_dir)); !made) return std::unexpected(made.error());
  // Has to come before the folder is created: create_directories accepts a link to a folder as the
  // folder, and cache.db would then be opened through it.
  if (auto moved = cache_db::move_link_aside(vault_dir / ".quillbeacon"); !moved)
    return std::unexpected(sql::Error::wrapped(moved.error()));
  if (auto made = as_sql(create_folders(vault_dir / ".quillbeacon")); !made) return std::unexpected(made.error());

  // Opened only once the backup is complete, so the backup shows the file as it was before this
  // connection.
  auto legacy = legacy_db::Database::open(config_dir / kLegacyDatabase);
  if (!legacy) return std::unexpected(legacy.error());
  auto cache = cache_db::CacheDatabase::open(vault_dir / ".quillbeacon" / "cache.db");
  if (!cache) return std::unexpected(cache.error());
  // Needs the vault folder to exist by now, because its canonical path is the key of the record's
  // lines.
  auto record = as_sql(MigrationRecord::open(config_dir, vault_dir));
  if (!record) return std::unexpected(record.error());
  if (auto removed = as_sql(remove_leftover_temporaries(vault_dir)); !removed) return std::unexpected(removed.error());
  auto stats = export_all_prompts(*legacy, vault_dir, *cache, *record);
  if (!stats) return std::unexpected(stats.error());

  // When every prompt failed, nothing was migrated: the user may try again.
  if (stats->success_count == 0 && stats->failed_count > 0) return stats;
  // Three failures and no success return above without the marker; one success and two failures
  // reach this line. So does an empty database, with both counts at zero.
  if (auto marked = as_sql(write_whole_file(config_dir / kMarker, "")); !marked) return std::unexpected(marked.error());
  return stats;
}

sql::Result<void> rollback_migration(const std::filesystem::path& config_dir, const std::filesystem::path& vault_dir,
                                     bool clean_vault) {
  auto backups = config_dir / "backups";
  std::error_code ec;
  auto newest = newest_backup(backups, ec);
  if (ec) return std::unexpected(as_sql_error(file_error(ec)));
  if (!newest)
    return std::unexpected(sql::Error::wrapped("No migration backup found in " + common::lossy_path_text(backups)));
  // Restored before the marker goes: if the copy fails, the marker still stands and a new
  // migration stays refused.
  if (auto restored = copy_database(*newest, config_dir / kLegacyDatabase); !restored)
    return std::unexpected(restored.error());

  auto marker = config_dir / kMarker;
  // remove returns false both for a file that was already gone and for a failure; only `ec` tells
  // them apart.
  if (metadata_readable(marker) && !std::filesystem::remove(marker, ec) && ec)
    return std::unexpected(as_sql_error(file_error(ec)));

  // A vault folder that no longer exists has nothing to clean and counts as success; opening the
  // record for it would fail.
  if (clean_vault && metadata_readable(vault_dir)) return as_sql(delete_exported(config_dir, vault_dir));
  return {};
}

}  // namespace qb::migration

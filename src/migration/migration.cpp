#include "migration/migration.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>

#include "common/clock.h"
#include "common/sha256.h"
#include "common/text.h"
#include "migration/file_io.h"
#include "migration/migration_record.h"

namespace qb::migration {
namespace {

constexpr std::string_view kLegacyDatabase = "quillbeacon.db";
constexpr std::string_view kMarker = ".migration_completed";

// Whether the path's metadata can be read, symbolic links followed.
bool metadata_readable(const std::filesystem::path& path) {
  struct stat info;
  return ::stat(path.c_str(), &info) == 0;
}

sql::Error backup_error(sqlite3* db) {
  return sql::Error::from_sqlite(sqlite3_extended_errcode(db), sqlite3_errmsg(db));
}

// Copies the database at `from` into `to` (created or replaced) with SQLite's
// online backup, so a connection open on either file sees a whole database.
sql::Result<void> copy_database(const std::filesystem::path& from, const std::filesystem::path& to) {
  struct stat info;
  if (::stat(from.c_str(), &info) != 0) return std::unexpected(errno_error(errno));
  auto source = sql::Connection::open(from, sql::OpenMode::ReadOnly);
  if (!source) return std::unexpected(source.error());
  auto target = sql::Connection::open(to, sql::OpenMode::ReadWriteCreate);
  if (!target) return std::unexpected(target.error());
  sqlite3_backup* backup = sqlite3_backup_init(target->raw(), "main", source->raw(), "main");
  if (!backup) return std::unexpected(backup_error(target->raw()));
  int stepped = sqlite3_backup_step(backup, -1);
  sqlite3_backup_finish(backup);
  if (stepped != SQLITE_DONE) return std::unexpected(backup_error(target->raw()));
  return {};
}

sql::Result<void> create_folders(const std::filesystem::path& path) {
  std::error_code ec;
  std::filesystem::create_directories(path, ec);
  if (ec) return std::unexpected(file_error(ec));
  return {};
}

// Adds the files just written into `vault_dir` to the record.
sql::Result<void> record_exported(const std::filesystem::path& config_dir, const std::filesystem::path& vault_dir,
                                  const std::vector<ExportedFile>& files) {
  if (files.empty()) return {};
  auto key = vault_key(vault_dir);
  if (!key) return std::unexpected(key.error());
  auto record = load_migration_record(config_dir);
  if (!record) return std::unexpected(record.error());
  auto vault = std::find_if(record->begin(), record->end(), [&](const VaultFiles& v) { return v.vault == *key; });
  if (vault == record->end()) vault = record->insert(record->end(), VaultFiles{*key, {}});
  vault->files.insert(vault->files.end(), files.begin(), files.end());
  return save_migration_record(config_dir, *record);
}

// Whether the file at `path` is a regular file (not a link) that still holds
// exactly what the migration wrote.
bool unchanged_since_export(const std::filesystem::path& path, const std::string& content_hash) {
  struct stat info;
  if (::lstat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return false;
  auto bytes = read_whole_file(path);
  return bytes && common::sha256_hex(*bytes) == content_hash;
}

// Deletes the recorded files of `vault_dir` that are unchanged; files the
// user changed are the user's now and leave the record too.
sql::Result<void> delete_exported(const std::filesystem::path& config_dir, const std::filesystem::path& vault_dir) {
  auto key = vault_key(vault_dir);
  if (!key) return std::unexpected(key.error());
  auto record = load_migration_record(config_dir);
  if (!record) return std::unexpected(record.error());
  auto vault = std::find_if(record->begin(), record->end(), [&](const VaultFiles& v) { return v.vault == *key; });
  if (vault == record->end()) return {};
  for (const auto& file : vault->files) {
    auto path = vault_dir / file.name;
    if (!unchanged_since_export(path, file.content_hash)) continue;
    std::error_code ec;
    std::filesystem::remove(path, ec);
    if (ec) return std::unexpected(file_error(ec));
  }
  record->erase(vault);
  return save_migration_record(config_dir, *record);
}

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
  return "Inconsistent";
}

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
  if (database) return marker ? MigrationStatus::CompletedCanCleanup : MigrationStatus::Required;
  return marker ? MigrationStatus::Inconsistent : MigrationStatus::NotNeeded;
}

sql::Result<ExportStats> migrate_from_database(const std::filesystem::path& vault_dir,
                                               const std::filesystem::path& config_dir) {
  // A second run would write every prompt again, as "Title 1".
  if (metadata_readable(config_dir / kMarker))
    return std::unexpected(sql::Error::wrapped("The migration has already been completed"));
  auto backups = config_dir / "backups";
  if (auto made = create_folders(backups); !made) return std::unexpected(made.error());
  auto backup = backups / ("quillbeacon_" + std::to_string(common::unix_now()) + ".db");
  if (auto copied = copy_database(config_dir / kLegacyDatabase, backup); !copied)
    return std::unexpected(copied.error());
  if (auto made = create_folders(vault_dir / ".quillbeacon"); !made) return std::unexpected(made.error());

  auto legacy = legacy_db::Database::open(config_dir / kLegacyDatabase);
  if (!legacy) return std::unexpected(legacy.error());
  auto cache = cache_db::CacheDatabase::open(vault_dir / ".quillbeacon" / "cache.db");
  if (!cache) return std::unexpected(cache.error());
  auto exported = export_all_prompts(*legacy, vault_dir, *cache);
  if (!exported) return std::unexpected(exported.error());

  if (auto recorded = record_exported(config_dir, vault_dir, exported->files); !recorded)
    return std::unexpected(recorded.error());
  // When every prompt failed, nothing was migrated: the user may try again.
  if (exported->stats.success_count == 0 && exported->stats.failed_count > 0) return std::move(exported->stats);
  if (auto marked = write_whole_file(config_dir / kMarker, ""); !marked) return std::unexpected(marked.error());
  return std::move(exported->stats);
}

sql::Result<void> rollback_migration(const std::filesystem::path& config_dir, const std::filesystem::path& vault_dir,
                                     bool clean_vault) {
  auto backups = config_dir / "backups";
  std::error_code ec;
  auto newest = newest_backup(backups, ec);
  if (ec) return std::unexpected(file_error(ec));
  if (!newest)
    return std::unexpected(sql::Error::wrapped("No migration backup found in " + common::lossy_path_text(backups)));
  if (auto restored = copy_database(*newest, config_dir / kLegacyDatabase); !restored)
    return std::unexpected(restored.error());

  auto marker = config_dir / kMarker;
  if (metadata_readable(marker) && !std::filesystem::remove(marker, ec) && ec) return std::unexpected(file_error(ec));

  if (clean_vault && metadata_readable(vault_dir)) return delete_exported(config_dir, vault_dir);
  return {};
}

}  // namespace qb::migration

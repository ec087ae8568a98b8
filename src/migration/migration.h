// The one-time move of the legacy prompt database into a vault, and its
// rollback.
//
// A migration backs "quillbeacon.db" up into "backups" of the configuration
// folder, writes every legacy prompt as a prompt file at the top of the vault
// and enters it into the vault's search cache, records the files it wrote,
// and leaves the empty marker ".migration_completed". The legacy database
// stays. A rollback restores the newest backup, removes the marker and, when
// asked, deletes the files the migration wrote that are still unchanged.
//
// Errors are SQL errors; file-system failures travel inside them with their
// own text. Nothing here touches the running vault service.
#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "cache_db/cache_db.h"
#include "legacy_db/database.h"
#include "migration/migration_record.h"
#include "sql/sql.h"

namespace qb::migration {

enum class MigrationStatus { NotNeeded, Required, CompletedCanCleanup, Inconsistent };

// "NotNeeded", "Required", "CompletedCanCleanup" or "Inconsistent".
std::string_view to_string(MigrationStatus status);
void to_json(nlohmann::ordered_json& json, MigrationStatus status);

struct ExportStats {
  uint64_t success_count = 0;
  uint64_t failed_count = 0;
  std::vector<std::string> failed_prompts;  // one text per failure, in order

  bool operator==(const ExportStats&) const = default;
};

// {"success_count", "failed_count", "failed_prompts"} in that order.
void to_json(nlohmann::ordered_json& json, const ExportStats& stats);

// From whether "quillbeacon.db" and ".migration_completed" exist in `config_dir`.
MigrationStatus detect_migration_status(const std::filesystem::path& config_dir);

// Backs up, exports into `vault_dir` (created when missing) and writes the
// marker, which is written even when single prompts failed, but not when
// every prompt failed or a step before it failed. Work done before a failure
// stays, and so does the work of a run that was cut off (a crash, a kill):
// run again, it writes only the prompts whose files are not there yet. Once
// the marker exists, a migration is refused ("The migration has already
// been completed") until a rollback removes it.
sql::Result<ExportStats> migrate_from_database(const std::filesystem::path& vault_dir,
                                               const std::filesystem::path& config_dir);

// Writes every legacy prompt (favourites first, then by title) as a new
// prompt file at the top of `vault_dir`, entering each into `record` before
// it appears and into `cache` after, in place of a row its name had. A
// prompt whose file fails is counted and described, and the export goes on;
// a failed write leaves no file, and an existing file is never replaced. A
// written file counts as exported even when its row fails (a line says so). A prompt that `record`
// already names a file for that is still there counts as exported and is
// not written again. Names are cut to 200 bytes at a character boundary;
// titles and bodies that are not UTF-8 have their invalid bytes replaced.
sql::Result<ExportStats> export_all_prompts(legacy_db::Database& legacy, const std::filesystem::path& vault_dir,
                                            cache_db::CacheDatabase& cache, MigrationRecord& record);

// Restores the newest backup over "quillbeacon.db" and removes the marker.
// With `clean_vault`, also deletes the files a migration into `vault_dir`
// wrote, a run that was cut off included, each only while its content is
// what the migration wrote; other files, sub-folders and the cache stay.
sql::Result<void> rollback_migration(const std::filesystem::path& config_dir, const std::filesystem::path& vault_dir,
                                     bool clean_vault);

}  // namespace qb::migration

// The migration's own bookkeeping in the configuration folder: which prompt
// files it wrote into which vault, so a rollback deletes only those.
//
// Kept as JSON in ".migrated_files.json"; every migration adds to it and a
// cleaning rollback takes out the entries of its vault.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "migration/migration.h"
#include "sql/sql.h"

namespace qb::migration {

struct VaultFiles {
  std::string vault;  // the vault folder's canonical path
  std::vector<ExportedFile> files;
};

// The recorded vaults; a missing record is empty.
sql::Result<std::vector<VaultFiles>> load_migration_record(const std::filesystem::path& config_dir);
// Replaces the record; an empty one removes the file.
sql::Result<void> save_migration_record(const std::filesystem::path& config_dir,
                                        const std::vector<VaultFiles>& record);
// The key under which `vault_dir` is recorded.
sql::Result<std::string> vault_key(const std::filesystem::path& vault_dir);

}  // namespace qb::migration

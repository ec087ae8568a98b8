// How the migration puts one prompt file into the vault so that a crash at
// any moment leaves no file it does not know of: the text goes to a hidden
// temporary at the top of the vault and is forced to the disk, the file is
// entered into the migration record, and only then does the temporary take
// the file's name, in one step that never replaces anything.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

#include "migration/migration_record.h"
#include "migration/file_io.h"

namespace qb::migration {

// Writes the file of the legacy prompt `prompt_id` at the top of
// `vault_dir` as `name`.md, or `name` 1.md, `name` 2.md and so on when
// taken, holding `content_for(stem)` (the stem being the file's name
// without ".md") with the modification time `modified` (whole seconds).
// A failed write leaves nothing behind in the vault.
FileResult<ExportedFile> write_prompt_file(const std::filesystem::path& vault_dir, const std::string& name,
                                            const std::function<std::string(const std::string& stem)>& content_for,
                                            int64_t modified, const std::string& prompt_id, MigrationRecord& record);

// Whether the file is a regular file (not a link) in `vault_dir` that still
// holds exactly what was written.
bool unchanged_since_export(const std::filesystem::path& vault_dir, const ExportedFile& file);

// Removes the temporaries a migration that was cut off left at the top of
// `vault_dir`.
FileResult<void> remove_leftover_temporaries(const std::filesystem::path& vault_dir);

}  // namespace qb::migration

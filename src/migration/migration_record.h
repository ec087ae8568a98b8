// The migration's own record in the configuration folder of which prompt
// files it wrote into which vault, so a rollback deletes exactly those and a
// migration run again after a crash writes none of them twice.
//
// ".migrated_files.jsonl" holds one JSON object a line: the vault folder's
// canonical path, the legacy prompt's id, the file's name at the top of the
// vault and the SHA-256 of what was written. A line is forced to the disk
// before its file appears in the vault, so a crash at any moment leaves no
// prompt file the record does not name; a last line cut short by a crash
// names no file yet and is dropped, and so is a line whose name is no
// Markdown file directly in the vault folder (the record is a file anyone
// may edit: a rollback must not delete "../x.md" or "/x.md").
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "migration/file_io.h"

namespace qb::migration {

struct ExportedFile {
  std::string prompt_id;
  std::string name;  // at the top of the vault
  std::string content_hash;

  bool operator==(const ExportedFile&) const = default;
};

// The record, opened for one vault. Move-only; closes its file when it goes.
class MigrationRecord {
 public:
  // Opens (or starts) the record in `config_dir` for `vault_dir`, which
  // must exist.
  static FileResult<MigrationRecord> open(const std::filesystem::path& config_dir,
                                           const std::filesystem::path& vault_dir);
  MigrationRecord(MigrationRecord&& other) noexcept;
  MigrationRecord& operator=(MigrationRecord&&) = delete;
  ~MigrationRecord();

  // The files recorded for this vault, oldest first.
  const std::vector<ExportedFile>& files() const { return files_; }
  // The file recorded last for the legacy prompt `prompt_id`, or null.
  const ExportedFile* find(std::string_view prompt_id) const;
  // Adds `file` and forces the record to the disk.
  FileResult<void> add(ExportedFile file);
  // Takes this vault's files out of the record (the file goes once no vault
  // is left); nothing can be added afterwards.
  FileResult<void> forget_vault();

 private:
  MigrationRecord(std::filesystem::path path, std::string vault, int fd, std::vector<std::string> other_lines,
                  std::vector<ExportedFile> files);

  std::filesystem::path path_;
  std::string vault_;  // the key of this vault's lines
  int fd_;
  std::vector<std::string> other_lines_;  // other vaults' lines, as read
  std::vector<ExportedFile> files_;
};

}  // namespace qb::migration

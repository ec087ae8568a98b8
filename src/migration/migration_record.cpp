/*
 * Keeps the list of written files as lines appended to one file that several vaults share. Opening
 * reads it once and splits it: this vault's lines become files_, the others stay as raw text so
 * that forget_vault can write them back. An added entry reaches the disk first and files_ second,
 * so memory never names a file the disk does not. An fd_ of -1 means that nothing more can be
 * added, whether after forget_vault, after a move, or after a torn line that could not be cut off.
 */
#include "migration/migration_record.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <nlohmann/json.hpp>
#include <utility>

#include "common/file_io.h"
#include "common/file_names.h"
#include "common/text.h"
#include "migration/file_io.h"

namespace qb::migration {
namespace {

using json = nlohmann::ordered_json;

constexpr std::string_view kRecordName = ".migrated_files.jsonl";

FileError unreadable_record(const std::filesystem::path& path, std::string_view cause) {
  return FileError("Cannot read the record of migrated files " + common::lossy_path_text(path) + ": " +
                   std::string(cause));
}

// A line that failed to parse is not an object and so fails here too. The key is looked for first
// because reading a missing key of a const object is undefined.
bool has_text(const json& object, const char* key) {
  return object.is_object() && object.contains(key) && object[key].is_string();
}

// What a migration names its files: a prompt file directly in the vault
// folder. A line of the record (anyone may edit it) that names anything
// else names no file of the migration's.
bool is_exported_name(std::string_view name) {
  // System calls read a path only up to its first NUL, so a name holding one would be checked as
  // one name and used as another.
  return common::is_prompt_file_name(name) && name.find('/') == std::string_view::npos &&
         name.find('\0') == std::string_view::npos;
}

// Two spellings of one folder, through a link or "..", give the same key. Fails when the folder
// does not exist.
FileResult<std::string> vault_key(const std::filesystem::path& vault_dir) {
  std::error_code ec;
  auto canonical = std::filesystem::canonical(vault_dir, ec);
  if (ec) return std::unexpected(file_error(ec));
  return common::lossy_path_text(canonical);
}

FileResult<std::string> read_all(int fd) {
  std::string bytes;
  char buffer[65536];
  // Zero is the end of the file; a read interrupted by a signal is simply repeated.
  for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) != 0;) {
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::unexpected(errno_error(errno));
    bytes.append(buffer, static_cast<size_t>(n));
  }
  return bytes;
}

}  // namespace

MigrationRecord::MigrationRecord(std::filesystem::path path, std::string vault, int fd,
                                 std::vector<std::string> other_lines, std::vector<ExportedFile> files)
    : path_(std::move(path)),
      vault_(std::move(vault)),
      fd_(fd),
      other_lines_(std::move(other_lines)),
      files_(std::move(files)) {}

MigrationRecord::MigrationRecord(MigrationRecord&& other) noexcept
    : path_(std::move(other.path_)),
      vault_(std::move(other.vault_)),
      fd_(std::exchange(other.fd_, -1)),
      other_lines_(std::move(other.other_lines_)),
      files_(std::move(other.files_)) {}

MigrationRecord::~MigrationRecord() {
  if (fd_ >= 0) ::close(fd_);
}

FileResult<MigrationRecord> MigrationRecord::open(const std::filesystem::path& config_dir,
                                                   const std::filesystem::path& vault_dir) {
  auto vault = vault_key(vault_dir);
  if (!vault) return std::unexpected(vault.error());
  auto path = config_dir / kRecordName;
  // O_APPEND puts each added line at the end, wherever reading left the position.
  int fd = ::open(path.c_str(), O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) return std::unexpected(errno_error(errno));
  // From here the record owns `fd`, and every early return below closes it.
  MigrationRecord record(path, std::move(*vault), fd, {}, {});

  auto text = read_all(fd);
  if (!text) return std::unexpected(text.error());
  // A line cut short by a crash: its file was never made.
  size_t complete = text->rfind('\n') == std::string::npos ? 0 : text->rfind('\n') + 1;
  // With "abc\nde" the last newline is at 3, so `complete` is 4 and "de" is cut off; without any
  // newline the file is emptied. Left in place, the fragment would merge with the next line added.
  if (complete < text->size() && ::ftruncate(fd, static_cast<off_t>(complete)) != 0)
    return std::unexpected(errno_error(errno));

  std::string_view lines = std::string_view(*text).substr(0, complete);
  for (size_t number = 1; !lines.empty(); ++number) {
    std::string_view line = lines.substr(0, lines.find('\n'));
    // The text ends in a newline after the cut, so there is one to skip after each line and the
    // count stays in range.
    lines.remove_prefix(line.size() + 1);
    json entry = json::parse(line, nullptr, /*allow_exceptions=*/false);
    if (!has_text(entry, "vault") || !has_text(entry, "id") || !has_text(entry, "name") ||
        !has_text(entry, "sha256"))
      return std::unexpected(unreadable_record(path, "unexpected line " + std::to_string(number)));
    if (entry["vault"].get<std::string>() != record.vault_) {
      // Kept byte for byte, since forget_vault writes these lines back.
      record.other_lines_.emplace_back(line);
      continue;
    }
    // Such a line enters neither list, so it is gone once forget_vault rewrites the file.
    if (!is_exported_name(entry["name"].get<std::string>())) continue;
    record.files_.push_back(
        {entry["id"].get<std::string>(), entry["name"].get<std::string>(), entry["sha256"].get<std::string>()});
  }
  return record;
}

// Searches from the end because a prompt can have several lines: if "Title.md" was recorded but
// the name was then lost, "Title 1.md" follows and is the one that counts. The pointer holds only
// until the next add.
const ExportedFile* MigrationRecord::find(std::string_view prompt_id) const {
  // The same conversion as in add, so an id with invalid bytes still matches its stored form.
  const std::string id = common::lossy_utf8(prompt_id);
  for (auto file = files_.rbegin(); file != files_.rend(); ++file)
    if (file->prompt_id == id) return &*file;
  return nullptr;
}

FileResult<void> MigrationRecord::add(ExportedFile file) {
  if (fd_ < 0) return std::unexpected(errno_error(EBADF));
  file.prompt_id = common::lossy_utf8(file.prompt_id);
  json entry = {{"vault", vault_}, {"id", file.prompt_id}, {"name", file.name}, {"sha256", file.content_hash}};
  // Without indentation, and with newlines inside strings escaped, an entry stays on one line.
  // Invalid UTF-8 is replaced, where the default would throw.
  const std::string line = entry.dump(-1, ' ', false, json::error_handler_t::replace) + "\n";

  // The length to cut back to if the write or the flush fails.
  off_t size = ::lseek(fd_, 0, SEEK_END);
  auto written = write_all(fd_, line);
  if (written) written = sync_file(fd_);
  if (!written) {
    // A part of a line would spoil the next one; when it cannot be cut
    // off, nothing more is added.
    if (size < 0 || ::ftruncate(fd_, size) != 0) ::close(std::exchange(fd_, -1));
    return written;
  }
  files_.push_back(std::move(file));
  return {};
}

FileResult<void> MigrationRecord::forget_vault() {
  // A descriptor left open would go on writing to the file that is removed or replaced below.
  if (fd_ >= 0) ::close(std::exchange(fd_, -1));
  files_.clear();
  if (other_lines_.empty()) {
    std::error_code ec;
    std::filesystem::remove(path_, ec);
    if (ec) return std::unexpected(file_error(ec));
    return {};
  }
  std::string text;
  for (const auto& line : other_lines_) text += line + "\n";
  auto replaced = common::replace_file(path_, text);
  if (!replaced) return std::unexpected(FileError(replaced.error()));
  return {};
}

}  // namespace qb::migration

/*
 * Creates prompt files under free names, later tells whether they still hold what was written, and
 * clears away unfinished ones. write_prompt_file drives the work: for each candidate name it
 * builds the content, writes a temporary, records the entry and places the file, and it goes on to
 * the next number when the name is lost. The hash in the ExportedFile it returns is what
 * unchanged_since_export compares, and the shared temporary name is how
 * remove_leftover_temporaries knows its files.
 */
#include "migration/prompt_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "common/file_io.h"
#include "common/file_names.h"
#include "common/sha256.h"
#include "migration/file_io.h"

namespace qb::migration {
namespace {

// What the temporaries are named after (and so were those of earlier
// versions).
constexpr std::string_view kTemporaryName = "quillbeacon-migrating";

FileResult<void> set_modification_time(int fd, int64_t seconds) {
  // The first entry is the access time, left as it is; the second is the modification time.
  struct timespec times[2] = {{0, UTIME_OMIT}, {static_cast<time_t>(seconds), 0}};
  if (::futimens(fd, times) != 0) return std::unexpected(errno_error(errno));
  return {};
}

// A new temporary at the top of the vault holding `content`, on the disk.
FileResult<std::filesystem::path> write_temporary(const std::filesystem::path& vault_dir, std::string_view content,
                                                   int64_t modified) {
  auto opened = common::open_hidden_temporary(vault_dir, kTemporaryName);
  if (!opened) return std::unexpected(FileError(opened.error()));
  const auto& [path, fd] = *opened;
  auto written = write_all(fd, content);
  // Set after the write, which would itself move the time to now, and before the flush.
  if (written) written = set_modification_time(fd, modified);
  if (written) written = sync_file(fd);
  // Closed on success and failure alike; its own error counts only when nothing failed earlier.
  if (::close(fd) != 0 && written) written = std::unexpected(errno_error(errno));
  if (!written) {
    ::unlink(path.c_str());
    return std::unexpected(written.error());
  }
  return path;
}

// Gives the temporary the name `path`; false when something has taken that
// name since it was found free.
FileResult<bool> placed_under(const std::filesystem::path& temporary, const std::filesystem::path& path) {
  auto placed = common::place_under_new_name(temporary, path);
  if (!placed) return std::unexpected(errno_error(placed.error()));
  return *placed;
}

}  // namespace

FileResult<ExportedFile> write_prompt_file(const std::filesystem::path& vault_dir, const std::string& name,
                                            const std::function<std::string(const std::string& stem)>& content_for,
                                            int64_t modified, const std::string& prompt_id, MigrationRecord& record) {
  for (uint64_t counter = 0;; ++counter) {
    std::string stem = counter == 0 ? name : name + " " + std::to_string(counter);
    auto path = vault_dir / (stem + ".md");
    // Anything there counts as taken, a dangling link too.
    struct stat info;
    if (::lstat(path.c_str(), &info) == 0) continue;
    // Only ENOENT means a free name. Other errors could come back for every number, and the loop
    // has no other bound.
    if (errno != ENOENT) return std::unexpected(errno_error(errno));

    // Built anew for each stem, as the text may depend on the name the file gets; the hash below
    // is taken from this same string.
    std::string content = content_for(stem);
    auto temporary = write_temporary(vault_dir, content, modified);
    if (!temporary) return std::unexpected(temporary.error());
    ExportedFile file{prompt_id, stem + ".md", common::sha256_hex(content)};
    // If the name is lost after this, its line stays in the record. The hash then keeps a rollback
    // from deleting the file that took the name, unless the bytes are the same.
    auto recorded = record.add(file);
    auto placed = recorded ? placed_under(*temporary, path) : std::unexpected(recorded.error());
    // Three outcomes: placed returns the entry, a taken name tries the next number, and an error
    // ends the search. The last two delete the temporary first.
    if (placed && *placed) return file;
    ::unlink(temporary->c_str());
    if (!placed) return std::unexpected(placed.error());
  }
}

bool unchanged_since_export(const std::filesystem::path& vault_dir, const ExportedFile& file) {
  auto path = vault_dir / file.name;
  struct stat info;
  // Not followed if it is a link, and anything but a regular file is refused before it is opened.
  if (::lstat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return false;
  auto bytes = read_whole_file(path);
  // A file that cannot be read counts as changed, so a rollback leaves it alone.
  return bytes && common::sha256_hex(*bytes) == file.content_hash;
}

FileResult<void> remove_leftover_temporaries(const std::filesystem::path& vault_dir) {
  std::error_code ec;
  std::filesystem::directory_iterator entries(vault_dir, ec);
  if (ec) return std::unexpected(file_error(ec));
  for (; entries != std::filesystem::directory_iterator(); entries.increment(ec)) {
    if (ec) return std::unexpected(file_error(ec));
    if (!entries->path().filename().native().starts_with(common::hidden_temporary_prefix(kTemporaryName))) continue;
    struct stat info;
    // A folder or link that happens to carry the prefix is left where it is.
    if (::lstat(entries->path().c_str(), &info) != 0 || !S_ISREG(info.st_mode)) continue;
    // A file that vanished in the meantime is as good as deleted.
    if (::unlink(entries->path().c_str()) != 0 && errno != ENOENT) return std::unexpected(errno_error(errno));
  }
  // A failed increment can leave the iterator at the end, which skips the test inside the loop.
  if (ec) return std::unexpected(file_error(ec));
  return {};
}

}  // namespace qb::migration

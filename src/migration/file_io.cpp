/*
 * Gives the migration its file operations, with failures turned into FileError texts. The
 * descriptor functions leave opening and closing to the caller, while the path functions hand the
 * work to the common helpers.
 */
#include "migration/file_io.h"

#include <unistd.h>

#include <cerrno>

#include "common/file_io.h"
#include "common/os_error.h"

namespace qb::migration {

FileError file_error(const std::error_code& ec) { return FileError(common::os_error_text(ec)); }
FileError errno_error(int error_number) { return FileError(common::os_error_text(error_number)); }

FileResult<void> write_all(int fd, std::string_view bytes) {
  // A write may take only part: of 10 bytes with 6 taken, the last 4 go in the next round. After a
  // failure, what was already written stays in the file.
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::unexpected(errno_error(errno));
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return {};
}

FileResult<void> sync_file(int fd) {
  int synced;
  do synced = ::fsync(fd);
  while (synced != 0 && errno == EINTR);
  if (synced != 0) return std::unexpected(errno_error(errno));
  return {};
}

FileResult<void> write_whole_file(const std::filesystem::path& path, std::string_view bytes) {
  auto written = common::write_file_durably(path, bytes);
  if (!written) return std::unexpected(FileError(written.error()));
  return {};
}

FileResult<std::string> read_whole_file(const std::filesystem::path& path) {
  auto bytes = common::read_file_bytes(path);
  if (!bytes) return std::unexpected(FileError(bytes.error()));
  // Moved explicitly, since returning `*bytes` alone would copy the whole content.
  return std::move(*bytes);
}

}  // namespace qb::migration

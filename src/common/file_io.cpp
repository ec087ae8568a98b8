#include "common/file_io.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "common/os_error.h"

namespace qb {
namespace {

// Opens with `flags`, writes everything, optionally flushes to the disk, closes.
std::expected<void, std::string> write_with(const std::filesystem::path& path, int flags, std::string_view bytes,
                                            bool durable) {
  int fd = ::open(path.c_str(), flags | O_WRONLY | O_CLOEXEC, 0666);
  if (fd < 0) return std::unexpected(os_error_text(errno));
  auto fail = [fd](int error) {
    ::close(fd);
    return std::unexpected(os_error_text(error));
  };
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return fail(errno);
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  if (durable) {
    int flushed;
    do flushed = ::fsync(fd);
    while (flushed != 0 && errno == EINTR);
    if (flushed != 0) return fail(errno);
  }
  if (::close(fd) != 0) return std::unexpected(os_error_text(errno));
  return {};
}

}  // namespace

std::expected<std::string, std::string> read_file_bytes(const std::filesystem::path& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::unexpected(os_error_text(errno));
  std::string bytes;
  char buffer[8192];
  while (true) {
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      int error = errno;
      ::close(fd);
      return std::unexpected(os_error_text(error));
    }
    if (n == 0) break;
    bytes.append(buffer, static_cast<size_t>(n));
  }
  ::close(fd);
  return bytes;
}

std::expected<void, std::string> write_file_durably(const std::filesystem::path& path, std::string_view bytes) {
  return write_with(path, O_CREAT | O_TRUNC, bytes, true);
}

std::expected<void, std::string> create_new_file(const std::filesystem::path& path, std::string_view bytes) {
  return write_with(path, O_CREAT | O_EXCL | O_NOFOLLOW, bytes, false);
}

std::expected<void, std::string> overwrite_file(const std::filesystem::path& path, std::string_view bytes) {
  return write_with(path, O_TRUNC, bytes, false);
}

}  // namespace qb

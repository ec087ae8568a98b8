/*
 * Reads whole files and writes them in three ways: over the existing content, under a name that
 * must be free, or in place of an old file. The last two share their steps: a hidden temporary is
 * opened beside the target, filled and closed, and only then given the final name; on failure it
 * is unlinked. An errno is saved or turned into text before clean-up calls can change it.
 */
#include "common/file_io.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>

#include "common/file_names.h"
#include "common/os_error.h"
#include "common/text.h"
#include "common/uuid.h"

namespace qb::common {
namespace {

// Ends a circle of links. A chain of 39 links still resolves; with 40 the rounds are used up and
// the result is ELOOP.
constexpr int kMostLinkHops = 40;

std::expected<void, std::string> write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::unexpected(os_error_text(errno));
    // A write may be partial: if 4 of 10 bytes were taken, the next round offers the other 6.
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return {};
}

std::expected<void, std::string> sync(int fd) {
  int flushed;
  do flushed = ::fsync(fd);
  while (flushed != 0 && errno == EINTR);
  if (flushed != 0) return std::unexpected(os_error_text(errno));
  return {};
}

// Writes everything to the open `fd`, optionally flushes it to the disk and
// closes it; on failure `path` is removed when `remove_on_failure` is set.
std::expected<void, std::string> fill_and_close(int fd, const std::filesystem::path& path, std::string_view bytes,
                                                bool durable, bool remove_on_failure) {
  auto done = write_all(fd, bytes);
  if (done && durable) done = sync(fd);
  // The descriptor is closed whatever happened before. Closing can report a late write error,
  // which counts only when no earlier step failed, so the first error is the one returned.
  if (::close(fd) != 0 && done) done = std::unexpected(os_error_text(errno));
  if (!done && remove_on_failure) ::unlink(path.c_str());
  return done;
}

// The file a chain of symbolic links at `path` ends in (which may not exist
// yet), or `path` itself when it is no link.
std::expected<std::filesystem::path, std::string> link_target(std::filesystem::path path) {
  for (int hop = 0; hop < kMostLinkHops; ++hop) {
    std::error_code error;
    // A missing path is no link and is returned as it is, which lets `replace_file` create it.
    if (!std::filesystem::is_symlink(std::filesystem::symlink_status(path, error))) return path;
    std::filesystem::path next = std::filesystem::read_symlink(path, error);
    if (error) return std::unexpected(os_error_text(error));
    // A relative target counts from the link's own folder: `/v/a.md` pointing to `b/c.md` gives
    // `/v/b/c.md`.
    path = next.is_absolute() ? next : path.parent_path() / next;
  }
  return std::unexpected(os_error_text(ELOOP));
}

// Flushes the folder's entry list, so the rename survives a crash too.
void sync_folder(const std::filesystem::path& folder) {
  // A bare file name has an empty parent path, which means the current folder.
  int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  // The rename has already happened, so a folder that cannot be flushed does not fail the save.
  if (fd < 0) return;
  (void)sync(fd);
  ::close(fd);
}

// The longest file name the folder's file system takes.
size_t longest_name_in(const std::filesystem::path& folder) {
  long most = ::pathconf(folder.empty() ? "." : folder.c_str(), _PC_NAME_MAX);
  // `pathconf` gives -1 on failure and when there is no fixed limit; both fall back to `NAME_MAX`.
  return most > 0 ? static_cast<size_t>(most) : NAME_MAX;
}

}  // namespace

// `fd` must not be the descriptor already held, since that one is closed first.
void Descriptor::reset(int fd) {
  if (fd_ >= 0) ::close(fd_);
  fd_ = fd;
}

std::expected<HiddenTemporary, std::string> open_hidden_temporary(const std::filesystem::path& folder,
                                                                  std::string_view name) {
  // One byte for the leading dot and 13 for the ending make 14, so a limit of 255 leaves 241 bytes
  // for `name`.
  const size_t kAdded = hidden_temporary_prefix("").size() + std::string_view(".12345678.tmp").size();
  const size_t longest = longest_name_in(folder);
  // The comparison keeps the unsigned subtraction from wrapping round when the limit is 14 or
  // less.
  const std::string_view kept = utf8_prefix(name, longest > kAdded ? longest - kAdded : 0);
  // Goes round again only when the random name is taken, each time with a new one; other errors
  // end it.
  for (;;) {
    auto temporary = folder / (hidden_temporary_prefix(kept) + "." + random_uuid_v4().substr(0, 8) + ".tmp");
    int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd >= 0) return HiddenTemporary{std::move(temporary), fd};
    if (errno != EEXIST) return std::unexpected(os_error_text(errno));
  }
}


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

// The old content is gone once the file is open, and a failed write leaves the part already
// written. Where readers must not see that, `replace_file` is the one to use.
std::expected<void, std::string> write_file_durably(const std::filesystem::path& path, std::string_view bytes) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return std::unexpected(os_error_text(errno));
  return fill_and_close(fd, path, bytes, true, false);
}

std::expected<bool, int> place_under_new_name(const std::filesystem::path& file, const std::filesystem::path& path) {
  if (::renameat2(AT_FDCWD, file.c_str(), AT_FDCWD, path.c_str(), RENAME_NOREPLACE) == 0) return true;
  if (errno == EEXIST) return false;
  // EINVAL and ENOSYS say that this kind of rename is not supported here; any other error is
  // final.
  if (errno != EINVAL && errno != ENOSYS) return std::unexpected(errno);
  // A file system without that kind of rename (NFS): a new link is refused
  // on a taken name just the same.
  if (::link(file.c_str(), path.c_str()) != 0) {
    if (errno == EEXIST) return false;
    return std::unexpected(errno);
  }
  ::unlink(file.c_str());
  // The new name is in place by now, so failing to remove the old one does not change the answer.
  return true;
}

std::expected<void, std::string> create_new_file(const std::filesystem::path& path, std::string_view bytes) {
  auto temporary = open_hidden_temporary(path.parent_path(), path.filename().native());
  if (!temporary) return std::unexpected(temporary.error());
  // Not forced to the disk, unlike in `replace_file`: here no earlier content could be lost.
  if (auto written = fill_and_close(temporary->fd, temporary->path, bytes, false, true); !written) return written;
  auto placed = place_under_new_name(temporary->path, path);
  if (placed && *placed) return {};
  ::unlink(temporary->path.c_str());
  // A `placed` that holds false means the name was taken, which has no errno of its own and
  // becomes EEXIST.
  return std::unexpected(os_error_text(placed ? EEXIST : placed.error()));
}

std::expected<void, std::string> replace_file(const std::filesystem::path& path, std::string_view bytes) {
  // Renaming over a link would replace the link itself, so the work is done on the file it leads
  // to.
  auto target = link_target(path);
  if (!target) return std::unexpected(target.error());

  struct stat original;
  bool exists = ::stat(target->c_str(), &original) == 0;
  // Only ENOENT means that there is a file to create; any other failure leaves it unknown what is
  // there.
  if (!exists && errno != ENOENT) return std::unexpected(os_error_text(errno));
  if (exists) {
    if (S_ISDIR(original.st_mode)) return std::unexpected(os_error_text(EISDIR));
    if (!S_ISREG(original.st_mode)) return std::unexpected("Not a regular file");
    // Renaming over the file would get past its missing write permission.
    if ((original.st_mode & 0222) == 0 || ::access(target->c_str(), W_OK) != 0)
      return std::unexpected(os_error_text(EACCES));
  }

  // A rename cannot cross file systems, so the temporary goes into the target's own folder.
  auto opened = open_hidden_temporary(target->parent_path(), target->filename().native());
  if (!opened) return std::unexpected(opened.error());
  const auto& [temporary, fd] = *opened;
  // Set while the temporary is still empty: the text of a 0600 file is not exposed under wider
  // bits. The mask drops the file type from the mode.
  if (exists && ::fchmod(fd, original.st_mode & 07777) != 0) {
    int error = errno;
    ::close(fd);
    ::unlink(temporary.c_str());
    return std::unexpected(os_error_text(error));
  }
  // The bytes must reach the disk before the rename, or a crash could leave the name on an
  // incomplete file.
  if (auto written = fill_and_close(fd, temporary, bytes, true, true); !written) return written;
  if (::rename(temporary.c_str(), target->c_str()) != 0) {
    int error = errno;
    ::unlink(temporary.c_str());
    return std::unexpected(os_error_text(error));
  }
  sync_folder(target->parent_path());
  return {};
}

}  // namespace qb::common

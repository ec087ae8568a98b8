/*
 * Loads the settings once into a shared record, then answers reads from memory and writes each
 * change through to the file. An edit another program makes after loading is therefore not seen,
 * and the next save replaces it. Loading passes the text through the encoding and blank checks to
 * `parse_config`; a save goes through `serialize_config` to `replace_file`. Changes hold the lock
 * exclusively during the file write too, so readers wait for the disk.
 */
#include "config_store/config_store.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>

#include "common/file_io.h"
#include "common/os_error.h"
#include "common/text.h"

namespace qb::config_store {
namespace {

// Version 0 comes from a default record, or from a file or modifier that says 0. It becomes 1 on
// loading and before each save.
void raise_version(QuillbeaconConfig& config) {
  if (config.config_version == 0) config.config_version = 1;
}

// Called only once `S_ISREG` has failed, so the last answer never describes a regular file.
const char* kind_of_file(mode_t mode) {
  if (S_ISDIR(mode)) return "a folder";
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISSOCK(mode)) return "a socket";
  if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device";
  return "something else";
}

// The file's bytes. Anything but a regular file is refused before a byte is
// read: opening a FIFO would wait for a writer for ever. The check is made
// on the open file, so a file swapped in after the `stat` is caught too.
std::expected<std::string, ConfigStoreError> read_settings_file(const std::filesystem::path& path) {
  auto failed = [&](ConfigStoreError::Kind kind, std::string cause) {
    return std::unexpected(ConfigStoreError(kind, path, std::move(cause)));
  };
  // `O_NONBLOCK` lets the opening of a FIFO return at once, `O_NOCTTY` keeps a terminal from
  // becoming the controlling one, and `O_CLOEXEC` keeps the descriptor out of programs started
  // meanwhile.
  int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return failed(ConfigStoreError::Kind::Read, common::os_error_text(errno));
  // Closes the descriptor on every return below. It points at the local `fd`, so it must not leave
  // this function.
  std::unique_ptr<int, void (*)(int*)> closer(&fd, [](int* open) { ::close(*open); });

  struct stat info;
  if (::fstat(fd, &info) != 0) return failed(ConfigStoreError::Kind::Read, common::os_error_text(errno));
  if (!S_ISREG(info.st_mode))
    return failed(ConfigStoreError::Kind::Parse,
                  std::string("not a regular file: the settings path holds ") + kind_of_file(info.st_mode));
  std::string bytes;
  char buffer[65536];
  for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) != 0;) {
    // A signal may interrupt a read before any data arrives; that is no failure, so the read is
    // repeated. Only a result of 0 ends the loop.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return failed(ConfigStoreError::Kind::Read, common::os_error_text(errno));
    bytes.append(buffer, static_cast<size_t>(n));
  }
  return bytes;
}

}  // namespace

std::string ConfigStoreError::message() const {
  // Indexed by the value of `Kind`, so the order must match the enum.
  static constexpr const char* kVerbs[] = {"read", "parse", "serialize", "write"};
  return "failed to " + std::string(kVerbs[static_cast<int>(kind_)]) + " config at " + common::lossy_path_text(path_) +
         ": " + cause_;
}

std::expected<ConfigStore, ConfigStoreError> ConfigStore::load(const std::filesystem::path& settings_file) {
  auto shared = std::make_shared<Shared>();
  shared->path = settings_file;

  struct stat info;
  if (::stat(settings_file.c_str(), &info) == 0) {
    auto text = read_settings_file(settings_file);
    if (!text) return std::unexpected(text.error());
    if (!common::is_valid_utf8(*text))
      return std::unexpected(
          ConfigStoreError(ConfigStoreError::Kind::Read, settings_file, "stream did not contain valid UTF-8"));
    // `parse_config` expects text that is not blank. A blank file skips it and leaves the default
    // record, which `raise_version` then completes.
    if (!common::trim_unicode_whitespace(*text).empty()) {
      auto parsed = parse_config(*text);
      if (!parsed)
        return std::unexpected(ConfigStoreError(ConfigStoreError::Kind::Parse, settings_file, parsed.error()));
      shared->config = std::move(*parsed);
    }
  }
  raise_version(shared->config);
  return ConfigStore(std::move(shared));
}

QuillbeaconConfig ConfigStore::snapshot() const {
  std::shared_lock lock(shared_->mutex);
  return shared_->config;
}

std::expected<void, ConfigStoreError> ConfigStore::update(const std::function<void(QuillbeaconConfig&)>& modifier) {
  // The modifier runs under this exclusive lock, which is not recursive: it must work on its
  // argument and not call this store. If it throws, only the copy is lost.
  std::unique_lock lock(shared_->mutex);
  QuillbeaconConfig changed = shared_->config;
  modifier(changed);
  raise_version(changed);
  if (auto written = write_locked(changed); !written) return written;
  shared_->config = std::move(changed);
  return {};
}

std::optional<std::filesystem::path> ConfigStore::get_vault_path() const {
  std::shared_lock lock(shared_->mutex);
  if (!shared_->config.vault_path) return std::nullopt;
  return std::filesystem::path(*shared_->config.vault_path);
}

std::expected<void, ConfigStoreError> ConfigStore::set_vault_path(const std::optional<std::filesystem::path>& path) {
  std::unique_lock lock(shared_->mutex);
  QuillbeaconConfig changed = shared_->config;
  // No path clears the setting, which the file then shows as null.
  changed.vault_path = path ? std::optional(common::lossy_path_text(*path)) : std::nullopt;
  raise_version(changed);
  if (auto written = write_locked(changed); !written) return written;
  shared_->config = std::move(changed);
  return {};
}

std::expected<void, ConfigStoreError> ConfigStore::write_locked(const QuillbeaconConfig& config) const {
  const auto& path = shared_->path;
  // The text is complete before the file is touched, so a record that cannot be serialised leaves
  // the old file in place.
  auto text = serialize_config(config);
  if (!text) return std::unexpected(ConfigStoreError(ConfigStoreError::Kind::Serialize, path, text.error()));

  if (auto written = common::replace_file(path, *text); !written)
    return std::unexpected(ConfigStoreError(ConfigStoreError::Kind::Write, path, written.error()));
  return {};
}

}  // namespace qb::config_store

#include "updater/update_install.h"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <memory>
#include <system_error>
#include <vector>

#include "common/os_error.h"

namespace qb::updater {
namespace {

namespace fs = std::filesystem;

using Reader = std::unique_ptr<archive, decltype(&archive_read_free)>;

std::string archive_failure(archive* reader) {
  const char* text = archive_error_string(reader);
  return "The update archive cannot be read: " + std::string(text ? text : "unknown error");
}

// The entry's path inside the installation, or empty when the entry has no
// place in it (outside bin/<name> and share/<name>, absolute, or with "..").
fs::path place_of(std::string_view entry, const std::string& name) {
  while (entry.starts_with("./")) entry.remove_prefix(2);
  while (entry.ends_with('/')) entry.remove_suffix(1);
  const fs::path path(entry);
  if (entry.empty() || path.is_absolute()) return {};
  for (const auto& part : path)
    if (part == ".." || part == ".") return {};
  const std::string text(entry);
  const std::string resources = "share/" + name;
  if (text == "bin" || text == "share" || text == "bin/" + name || text == resources ||
      text.starts_with(resources + "/"))
    return path;
  return {};
}

common::Status write_entry(archive* reader, const fs::path& target, mode_t mode) {
  const int fd = ::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
  if (fd < 0) return std::unexpected("Cannot write " + target.string() + ": " + common::os_error_text(errno));
  const void* block = nullptr;
  size_t size = 0;
  la_int64_t offset = 0;
  common::Status status;
  while (status) {
    const int read = archive_read_data_block(reader, &block, &size, &offset);
    if (read == ARCHIVE_EOF) break;
    if (read != ARCHIVE_OK) {
      status = std::unexpected(archive_failure(reader));
      break;
    }
    if (::lseek(fd, offset, SEEK_SET) < 0)
      status = std::unexpected("Cannot write " + target.string() + ": " + common::os_error_text(errno));
    for (size_t written = 0; status && written < size;) {
      const ssize_t n = ::write(fd, static_cast<const char*>(block) + written, size - written);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) status = std::unexpected("Cannot write " + target.string() + ": " + common::os_error_text(errno));
      else written += static_cast<size_t>(n);
    }
  }
  if (::close(fd) != 0 && status)
    status = std::unexpected("Cannot write " + target.string() + ": " + common::os_error_text(errno));
  return status;
}

common::Status unpack(const fs::path& archive_path, const fs::path& into, const std::string& name) {
  Reader reader(archive_read_new(), archive_read_free);
  archive_read_support_filter_gzip(reader.get());
  archive_read_support_format_tar(reader.get());
  if (archive_read_open_filename(reader.get(), archive_path.c_str(), 64 * 1024) != ARCHIVE_OK)
    return std::unexpected(archive_failure(reader.get()));
  archive_entry* entry = nullptr;
  while (true) {
    const int next = archive_read_next_header(reader.get(), &entry);
    if (next == ARCHIVE_EOF) return {};
    if (next != ARCHIVE_OK) return std::unexpected(archive_failure(reader.get()));
    const char* entry_name = archive_entry_pathname(entry);
    const fs::path place = place_of(entry_name ? entry_name : "", name);
    const mode_t type = archive_entry_filetype(entry);
    if (place.empty() || archive_entry_hardlink(entry) || (type != AE_IFREG && type != AE_IFDIR))
      return std::unexpected("The update archive holds an unexpected entry: " + std::string(entry_name ? entry_name : ""));
    const fs::path target = into / place;
    std::error_code error;
    fs::create_directories(type == AE_IFDIR ? target : target.parent_path(), error);
    if (error) return std::unexpected("Cannot create " + target.string() + ": " + common::os_error_text(error));
    if (type == AE_IFREG) {
      const bool program = place == fs::path("bin") / name;
      const mode_t mode = program ? 0755 : (archive_entry_perm(entry) & 0755) | 0600;
      if (auto written = write_entry(reader.get(), target, mode); !written) return written;
    }
  }
}

common::Status rename_path(const fs::path& from, const fs::path& to) {
  std::error_code error;
  fs::rename(from, to, error);
  if (error)
    return std::unexpected("Cannot move " + from.string() + " to " + to.string() + ": " + common::os_error_text(error));
  return {};
}

}  // namespace

common::Result<Installation> running_installation(std::string_view name) {
  std::error_code error;
  const fs::path program = fs::read_symlink("/proc/self/exe", error);
  if (error) return std::unexpected("The installed program cannot be found: " + common::os_error_text(error));
  if (program.parent_path().filename() != "bin")
    return std::unexpected("The program " + program.string() + " is not installed in a bin folder");
  return Installation{program.parent_path().parent_path(), std::string(name)};
}

common::Result<UpdateStaging> UpdateStaging::create(const Installation& installation) {
  std::string pattern = (installation.prefix / ("." + installation.name + "-update-XXXXXX")).string();
  if (!::mkdtemp(pattern.data()))
    return std::unexpected("Cannot write beside the installed program in " + installation.prefix.string() + ": " +
                           common::os_error_text(errno));
  return UpdateStaging(fs::path(pattern));
}

UpdateStaging::UpdateStaging(UpdateStaging&& other) noexcept : path_(std::move(other.path_)) { other.path_.clear(); }

UpdateStaging::~UpdateStaging() {
  if (path_.empty()) return;
  std::error_code error;
  fs::remove_all(path_, error);
}

common::Status install_update_archive(const Installation& installation, const fs::path& archive,
                                     const UpdateStaging& staging) {
  std::error_code error;
  if (!fs::is_regular_file(installation.program(), error))
    return std::unexpected("The installed program " + installation.program().string() + " is missing");
  const fs::path unpacked = staging.path() / "new";
  if (auto done = unpack(archive, unpacked, installation.name); !done) return done;
  const fs::path new_program = unpacked / "bin" / installation.name;
  if (!fs::is_regular_file(new_program, error))
    return std::unexpected("The update archive holds no bin/" + installation.name);

  // The resources first, kept aside until the program (one atomic rename) is in place too.
  const fs::path new_resources = unpacked / "share" / installation.name;
  const fs::path old_resources = staging.path() / "old-resources";
  const bool swap_resources = fs::is_directory(new_resources, error);
  const bool had_resources = swap_resources && fs::exists(installation.resources(), error);
  if (swap_resources) {
    if (had_resources)
      if (auto kept = rename_path(installation.resources(), old_resources); !kept) return kept;
    if (auto moved = rename_path(new_resources, installation.resources()); !moved) {
      if (had_resources) (void)rename_path(old_resources, installation.resources());
      return moved;
    }
  }
  if (auto moved = rename_path(new_program, installation.program()); !moved) {
    if (swap_resources) {
      (void)rename_path(installation.resources(), staging.path() / "failed-resources");
      if (had_resources) (void)rename_path(old_resources, installation.resources());
    }
    return moved;
  }
  return {};
}

}  // namespace qb::updater

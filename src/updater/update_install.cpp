/*
 * Unpacks an update archive into a staging folder and moves its contents over the installed
 * program by renames. install_update_archive drives it: unpack reads the entries in archive order,
 * place_of decides whether each may exist and write_entry stores its bytes, and the swap starts
 * only once the whole tree is unpacked. A FolderSwap records what swap_in changed so that undo can
 * reverse it. The UpdateStaging object belongs to the caller and must outlive the install, since
 * the unpacked tree and the replaced folders both lie in it.
 */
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
  // libarchive may hold no text for a failure, and building a string from null is undefined, hence
  // the fallback.
  return "The update archive cannot be read: " + std::string(text ? text : "unknown error");
}

// The entry's path inside the installation, or empty when the entry has no
// place in it (outside bin/<name>, lib/<name> and share/<name>, absolute,
// or with "..").
fs::path place_of(std::string_view entry, const std::string& name) {
  while (entry.starts_with("./")) entry.remove_prefix(2);
  while (entry.ends_with('/')) entry.remove_suffix(1);
  const fs::path path(entry);
  // An entry for the archive's root, "./", has been trimmed to nothing above and so has no place
  // either.
  if (entry.empty() || path.is_absolute()) return {};
  // Compared part by part, so a file name such as "a..b" passes while "lib/../x" does not.
  for (const auto& part : path)
    if (part == ".." || part == ".") return {};
  const std::string text(entry);
  if (text == "bin" || text == "bin/" + name) return path;
  for (const std::string folder : {"lib", "share"}) {
    const std::string own = folder + "/" + name;
    // The slash after the name matters: with the name "app", "lib/app/x" passes and "lib/app2/x"
    // is refused. The bare folder passes because an archive may list parent folders as entries of
    // their own.
    if (text == folder || text == own || text.starts_with(own + "/")) return path;
  }
  return {};
}

// Creates the file anew: with O_EXCL, an archive that lists the same file twice fails at the
// second entry. The process's umask still applies to `mode`. After a failure the partial file
// stays, to be removed with the staging folder.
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
    // Blocks carry their own offset and may skip the holes of a sparse file, so the position comes
    // from the block and not from where the last write ended.
    if (::lseek(fd, offset, SEEK_SET) < 0)
      status = std::unexpected("Cannot write " + target.string() + ": " + common::os_error_text(errno));
    // write may take less than it was offered: if 4 bytes of a 10-byte block are taken, the next
    // call offers the remaining 6.
    for (size_t written = 0; status && written < size;) {
      const ssize_t n = ::write(fd, static_cast<const char*>(block) + written, size - written);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) status = std::unexpected("Cannot write " + target.string() + ": " + common::os_error_text(errno));
      else written += static_cast<size_t>(n);
    }
  }
  // Some file systems report a failed write only at close, so its result counts too, unless an
  // earlier error is already held.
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
    // Symbolic links and devices fail the type test. A hard link can appear as a regular file, and
    // its target is a second path that place_of has not seen, so it is refused separately.
    if (place.empty() || archive_entry_hardlink(entry) || (type != AE_IFREG && type != AE_IFDIR))
      return std::unexpected("The update archive holds an unexpected entry: " + std::string(entry_name ? entry_name : ""));
    const fs::path target = into / place;
    std::error_code error;
    // An archive need not list a folder before the files in it, so the parent is made here; a
    // folder that already exists is no error.
    fs::create_directories(type == AE_IFDIR ? target : target.parent_path(), error);
    if (error) return std::unexpected("Cannot create " + target.string() + ": " + common::os_error_text(error));
    if (type == AE_IFREG) {
      const bool program = place == fs::path("bin") / name;
      // Other files lose special bits and write access for group and others, and stay readable and
      // writable for the owner: 0777 becomes 0755, and 0444 becomes 0644.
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

// A folder of the installation and the archive's folder that replaces it;
// the installed one is kept aside until the program is in place too. An
// installation from before the folder existed may lack its parent as well.
struct FolderSwap {
  // The paths are set when the swap is planned; swap_in sets the two flags, which tell undo what
  // there is to reverse.
  fs::path installed, incoming, kept;
  bool had_installed = false, made_parent = false;
};

// Puts back what the swap replaced; what it put in goes to `failed`.
void undo(const FolderSwap& swap, const fs::path& failed) {
  (void)rename_path(swap.installed, failed);
  // The new folder has to be out of the way first, because rename cannot replace a folder that is
  // not empty.
  if (swap.had_installed) (void)rename_path(swap.kept, swap.installed);
  std::error_code error;
  if (swap.made_parent) fs::remove(swap.installed.parent_path(), error);
}

// Swaps the folder in; one that fails undoes itself.
common::Status swap_in(FolderSwap& swap, const fs::path& failed) {
  std::error_code error;
  swap.had_installed = fs::exists(swap.installed, error);
  // True only when the call itself made the folder, so undo leaves a parent that was there before.
  swap.made_parent = fs::create_directory(swap.installed.parent_path(), error);
  if (error)
    return std::unexpected("Cannot create " + swap.installed.parent_path().string() + ": " +
                           common::os_error_text(error));
  // A failure here needs no undo: nothing has moved yet, and an installed folder means its parent
  // was not made just now.
  if (swap.had_installed)
    if (auto kept = rename_path(swap.installed, swap.kept); !kept) return kept;
  if (auto moved = rename_path(swap.incoming, swap.installed); !moved) {
    // Nothing sits at the installed path now, so undo's first rename fails and is ignored; the
    // kept folder then returns to its place.
    undo(swap, failed);
    return moved;
  }
  return {};
}

}  // namespace

// Only the folders of the link's target are used. Linux adds " (deleted)" to the file name once
// the running program has been replaced, and that does not disturb the result.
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
  // mkdtemp writes the name it chose over the six X's, so `pattern` holds the real path
  // afterwards.
  if (!::mkdtemp(pattern.data()))
    return std::unexpected("Cannot write beside the installed program in " + installation.prefix.string() + ": " +
                           common::os_error_text(errno));
  return UpdateStaging(fs::path(pattern));
}

// A moved-from path has an unspecified value, so it is cleared; otherwise the old object's
// destructor could remove the folder the new one owns.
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
  // Made along with the first entry, so an empty archive leaves no such folder and fails the
  // program check below.
  const fs::path unpacked = staging.path() / "new";
  if (auto done = unpack(archive, unpacked, installation.name); !done) return done;
  const fs::path new_program = unpacked / "bin" / installation.name;
  if (!fs::is_regular_file(new_program, error))
    return std::unexpected("The update archive holds no bin/" + installation.name);

  const fs::path new_libraries = unpacked / "lib" / installation.name;
  if (!fs::is_directory(new_libraries, error))
    return std::unexpected("The update archive holds no lib/" + installation.name);

  // The folders first, kept aside until the program (one atomic rename) is in place too.
  std::vector<FolderSwap> planned = {{installation.libraries(), new_libraries, staging.path() / "old-libraries"}};
  const fs::path new_resources = unpacked / "share" / installation.name;
  // Resources are optional: without them the installed ones stay untouched.
  if (fs::is_directory(new_resources, error))
    planned.push_back({installation.resources(), new_resources, staging.path() / "old-resources"});
  const auto failed = [&](size_t i) { return staging.path() / ("failed-" + std::to_string(i)); };
  common::Status status;
  size_t swapped = 0;
  // `swapped` counts the folders that are fully in place, as swap_in has already undone the one
  // that failed. If the second of two fails, `swapped` is 1 and just the first is undone below.
  while (status && swapped < planned.size()) {
    status = swap_in(planned[swapped], failed(swapped));
    if (status) ++swapped;
  }
  // Nothing puts the old program back after this rename, so a step that can fail must come before
  // it.
  if (status) status = rename_path(new_program, installation.program());
  // Those swapped in are undone, the last first.
  if (!status)
    while (swapped-- > 0) undo(planned[swapped], failed(swapped));
  return status;
}

}  // namespace qb::updater

// Whole-file reads and durable writes, with the operating system's error
// text ("Permission denied (os error 13)") on failure.
#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace qb::common {

// An open file descriptor, closed when it goes; -1 holds none.
class Descriptor {
 public:
  explicit Descriptor(int fd = -1) : fd_(fd) {}
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  ~Descriptor() { reset(); }
  int get() const { return fd_; }
  // Closes the one held, then holds `fd`.
  void reset(int fd = -1);

 private:
  int fd_;
};

std::expected<std::string, std::string> read_file_bytes(const std::filesystem::path& path);

// Creates or truncates `path`, writes `bytes` and forces them to the disk.
std::expected<void, std::string> write_file_durably(const std::filesystem::path& path, std::string_view bytes);

struct HiddenTemporary {
  std::filesystem::path path;
  int fd;  // open for writing; the caller closes it
};

// A new, empty hidden file in `folder` named after `name`
// (".<name>.<8 hex digits>.tmp", `hidden_temporary_prefix`), created
// exclusively and never through a link; its name is no prompt file's, so
// the watcher and the index pass over it.
// `name` is cut, at a character, where the whole would be longer than the
// folder's file system allows a name to be.
std::expected<HiddenTemporary, std::string> open_hidden_temporary(const std::filesystem::path& folder,
                                                                  std::string_view name);

// Creates `path`, which must not exist yet (a symbolic link counts as
// existing and is never followed), holding `bytes`. The bytes go to a hidden
// temporary beside it first, which then takes the name, so another program
// (a sync client, the watcher) never sees the new file empty or part
// written. On failure nothing is left behind ("File exists" for a taken name).
std::expected<void, std::string> create_new_file(const std::filesystem::path& path, std::string_view bytes);

// Gives `file` the name `path` if nothing has that name (a dangling link
// counts), in one step; false when the name is taken. The error is errno.
std::expected<bool, int> place_under_new_name(const std::filesystem::path& file, const std::filesystem::path& path);

// Replaces the content of the file at `path` in one step, so a reader (or a
// crash) sees the old text or the new, never a part: the bytes go to a
// fresh hidden temporary in the same folder (created exclusively, never
// through a link), are forced to the disk and renamed over the file. The
// file keeps its permission bits; a symbolic link at `path` stays a link
// and its target is replaced. A missing file is created; a file nobody may
// write is left alone and the call fails with "Permission denied".
std::expected<void, std::string> replace_file(const std::filesystem::path& path, std::string_view bytes);

}  // namespace qb::common

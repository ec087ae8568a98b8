// File-system failures of the migration, carrying the operating system's own
// text, and the write and flush of a file already open.
#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

namespace qb::migration {

// A file step that failed. The display text is the operating system's own
// ("No such file or directory (os error 2)"), or a step's text ending in it
// ("…: <OS text>").
class FileError {
 public:
  explicit FileError(std::string message) : message_(std::move(message)) {}
  const std::string& message() const { return message_; }
  bool operator==(const FileError&) const = default;

 private:
  std::string message_;
};

template <class T>
using FileResult = std::expected<T, FileError>;

FileError file_error(const std::error_code& ec);
FileError errno_error(int error_number);

// Writes all of `bytes` to the open file `fd`.
FileResult<void> write_all(int fd, std::string_view bytes);
// Forces what was written to `fd` to the disk.
FileResult<void> sync_file(int fd);
// `write_file_durably` and `read_file_bytes` of common/file_io.h with that error.
FileResult<void> write_whole_file(const std::filesystem::path& path, std::string_view bytes);
FileResult<std::string> read_whole_file(const std::filesystem::path& path);

}  // namespace qb::migration

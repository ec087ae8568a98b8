// File-system failures as the database library's error, carrying the
// operating system's own text, and the write and flush of a file already
// open.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

#include "sql/sql.h"

namespace qb::migration {

sql::Error file_error(const std::error_code& ec);
sql::Error errno_error(int error_number);

// Writes all of `bytes` to the open file `fd`.
sql::Result<void> write_all(int fd, std::string_view bytes);
// Forces what was written to `fd` to the disk.
sql::Result<void> sync_file(int fd);
// `write_file_durably` and `read_file_bytes` of common/file_io.h with that error.
sql::Result<void> write_whole_file(const std::filesystem::path& path, std::string_view bytes);
sql::Result<std::string> read_whole_file(const std::filesystem::path& path);

}  // namespace qb::migration

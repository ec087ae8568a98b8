// Whole-file reads and durable writes, with the operating system's error
// text ("Permission denied (os error 13)") on failure.
#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace qb::common {

std::expected<std::string, std::string> read_file_bytes(const std::filesystem::path& path);

// Creates or truncates `path`, writes `bytes` and forces them to the disk.
std::expected<void, std::string> write_file_durably(const std::filesystem::path& path, std::string_view bytes);

// Creates `path`, which must not exist yet (a symbolic link counts as
// existing and is never followed), and writes `bytes`. A failed write
// removes the partial file again.
std::expected<void, std::string> create_new_file(const std::filesystem::path& path, std::string_view bytes);

// Replaces the content of the file at `path` in one step, so a reader (or a
// crash) sees the old text or the new, never a part: the bytes go to a
// fresh hidden temporary in the same folder (created exclusively, never
// through a link), are forced to the disk and renamed over the file. The
// file keeps its permission bits; a symbolic link at `path` stays a link
// and its target is replaced. A missing file is created; a file nobody may
// write is left alone and the call fails with "Permission denied".
std::expected<void, std::string> replace_file(const std::filesystem::path& path, std::string_view bytes);

}  // namespace qb::common

// Whole-file reads and durable writes, with the operating system's error
// text ("Permission denied (os error 13)") on failure.
#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace qb {

std::expected<std::string, std::string> read_file_bytes(const std::filesystem::path& path);

// Creates or truncates `path`, writes `bytes` and forces them to the disk.
std::expected<void, std::string> write_file_durably(const std::filesystem::path& path, std::string_view bytes);

// Creates `path`, which must not exist yet (a symbolic link counts as
// existing and is never followed), and writes `bytes`.
std::expected<void, std::string> create_new_file(const std::filesystem::path& path, std::string_view bytes);

// Empties the existing file `path` and writes `bytes`.
std::expected<void, std::string> overwrite_file(const std::filesystem::path& path, std::string_view bytes);

}  // namespace qb

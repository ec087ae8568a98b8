// Name-value pairs from a ".env" file into the process environment, read at
// start before any thread exists. Variables already set are kept.
#pragma once

#include <filesystem>
#include <optional>

namespace qb::lib {

// The first ".env" in `start` or one of its parent folders.
std::optional<std::filesystem::path> find_dotenv(const std::filesystem::path& start);

// Sets each NAME=value of the file that is not yet in the environment.
// Lines: "# comment", "NAME=value", "export NAME=value"; a value may be
// quoted with ' (taken as is) or " (with \n, \" and \\ escapes).
// Returns false when the file cannot be read.
bool load_dotenv(const std::filesystem::path& file);

}  // namespace qb::lib

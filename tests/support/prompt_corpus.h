// Real prompt texts for tests and the benchmark, and a deterministic vault
// made of them.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace qb::test {

struct PromptRow {
  std::string act;     // becomes the title
  std::string prompt;  // becomes the body
};

// The rows of a CSV file with the columns `act` and `prompt` (RFC 4180:
// quoted fields may hold commas, doubled quotes and line breaks). None when
// the file cannot be read or lacks the columns.
std::optional<std::vector<PromptRow>> read_prompt_csv(const std::filesystem::path& file);

struct GeneratedVault {
  std::filesystem::path folder;
  std::vector<std::filesystem::path> files;
  size_t bytes = 0;  // the prompt files' size on disk
};

// Writes `count` prompt files below `folder`, the same ones for the same
// arguments: YAML headers with a title (every 17th a favourite), bodies
// from the rows followed by a sentence drawn from the rows' own word
// frequencies, spread over 20 sub-folders.
GeneratedVault generate_vault(const std::vector<PromptRow>& rows, const std::filesystem::path& folder, size_t count);

}  // namespace qb::test

/*
 * Turns a CSV file of prompts into a folder of Markdown notes for tests that need many files.
 * `read_prompt_csv` parses the records and picks two columns by their header names.
 * `generate_vault` then cycles through those rows, adds a pseudo-random sentence made of their
 * words to each note, and reports the paths and total size.
 */
#include "support/prompt_corpus.h"

#include <fstream>
#include <iterator>
#include <random>
#include <sstream>

namespace qb::test {
namespace {

constexpr size_t kFolders = 20;
constexpr size_t kFavouriteEvery = 17;
constexpr size_t kSentenceWords = 24;

// Splits CSV text into records of fields.
std::vector<std::vector<std::string>> parse_csv(const std::string& text) {
  std::vector<std::vector<std::string>> records;
  std::vector<std::string> record;
  std::string field;
  bool quoted = false;
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (quoted) {
      if (c != '"') {
        // Inside quotes, commas and line breaks are ordinary text, so a field may span several
        // lines.
        field.push_back(c);
      } else if (i + 1 < text.size() && text[i + 1] == '"') {
        // A doubled quote stands for one: `"a""b"` yields `a"b`, and the second quote is skipped.
        field.push_back('"');
        ++i;
      } else {
        quoted = false;
      }
    } else if (c == '"') {
      quoted = true;
    } else if (c == ',') {
      record.push_back(std::move(field));
      field.clear();
    } else if (c == '\n' || c == '\r') {
      if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
      record.push_back(std::move(field));
      field.clear();
      records.push_back(std::move(record));
      record.clear();
    } else {
      field.push_back(c);
    }
  }
  // Keeps a last record that has no line end; text that ends in a line break adds no empty record.
  if (!field.empty() || !record.empty()) {
    record.push_back(std::move(field));
    records.push_back(std::move(record));
  }
  return records;
}

std::vector<std::string> words_of(const std::vector<PromptRow>& rows) {
  std::vector<std::string> words;
  for (const PromptRow& row : rows) {
    std::istringstream stream(row.prompt);
    for (std::string word; stream >> word;) words.push_back(std::move(word));
  }
  return words;
}

std::string yaml_quoted(const std::string& text) {
  std::string quoted = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\') quoted.push_back('\\');
    // A line break becomes a space so that the title stays on one line of the front matter.
    quoted.push_back(c == '\n' || c == '\r' ? ' ' : c);
  }
  return quoted + "\"";
}

}  // namespace

std::optional<std::vector<PromptRow>> read_prompt_csv(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::nullopt;
  std::string text((std::istreambuf_iterator<char>(in)), {});
  auto records = parse_csv(text);
  if (records.empty()) return std::nullopt;
  const auto& header = records.front();
  auto column = [&](std::string_view name) -> std::optional<size_t> {
    for (size_t i = 0; i < header.size(); ++i)
      if (header[i] == name) return i;
    return std::nullopt;
  };
  auto act = column("act"), prompt = column("prompt");
  if (!act || !prompt) return std::nullopt;
  std::vector<PromptRow> rows;
  for (size_t r = 1; r < records.size(); ++r) {
    const auto& record = records[r];
    // Skips records too short to hold both columns, such as a blank line, which parses as a single
    // empty field.
    if (record.size() <= std::max(*act, *prompt)) continue;
    rows.push_back({record[*act], record[*prompt]});
  }
  return rows;
}

GeneratedVault generate_vault(const std::vector<PromptRow>& rows, const std::filesystem::path& folder, size_t count) {
  GeneratedVault vault{folder, {}, 0};
  std::vector<std::string> words = words_of(rows);
  // Seeded with the count, so repeated runs with the same rows and count pick the same words.
  std::mt19937_64 random(count);
  // The rows must hold at least one word, since the upper bound is the word count minus one.
  std::uniform_int_distribution<size_t> pick(0, words.size() - 1);
  for (size_t i = 0; i < count; ++i) {
    const PromptRow& row = rows[i % rows.size()];
    std::string sentence;
    for (size_t w = 0; w < kSentenceWords; ++w) sentence += words[pick(random)] + (w + 1 < kSentenceWords ? " " : ".");
    // The index keeps titles distinct when rows repeat; notes 0, 17, 34 and so on are marked as
    // favourites.
    std::string text = "---\ntitle: " + yaml_quoted(row.act + " " + std::to_string(i)) + "\n" +
                       (i % kFavouriteEvery == 0 ? "is_favorite: true\n" : "") + "---\n" + row.prompt + "\n\n" +
                       sentence + "\n";
    // Note 23 goes to `topic-3/prompt-23.md`, since 23 % 20 is 3.
    std::filesystem::path file = folder / ("topic-" + std::to_string(i % kFolders)) / ("prompt-" + std::to_string(i) + ".md");
    std::filesystem::create_directories(file.parent_path());
    // Binary mode writes the text unchanged, so `bytes` matches the sizes on disk.
    std::ofstream(file, std::ios::binary) << text;
    vault.files.push_back(file);
    vault.bytes += text.size();
  }
  return vault;
}

}  // namespace qb::test

#include <sys/stat.h>

#include <algorithm>
#include <limits>

#include "common/diagnostics.h"
#include "common/sha256.h"
#include "common/text.h"
#include "file_parser/file_parser.h"
#include "migration/file_io.h"
#include "migration/migration.h"
#include "migration/prompt_files.h"

namespace qb::migration {
namespace {

// Characters no file name should carry, each written as "-". NUL is among
// them because it would cut the path short.
constexpr std::string_view kReplacedByHyphen{"/\\:*?\"<>|\0", 10};
constexpr size_t kMostNameBytes = 200;

std::string file_name_for(std::string_view title) {
  std::string name;
  for (char c : title) {
    if (kReplacedByHyphen.find(c) != std::string_view::npos)
      name += '-';
    else if (c == '\n' || c == '\r')
      name += ' ';
    else
      name += c;
  }
  // Room for " N.md" within the 255 bytes a file name may have.
  std::string trimmed(
      common::trim_unicode_whitespace(common::utf8_prefix(common::trim_unicode_whitespace(name), kMostNameBytes)));
  // A blank name or a leading dot would give a file the vault never indexes.
  if (trimmed.empty() || trimmed.front() == '.') return "Untitled";
  return trimmed;
}

// Whether the body alone would be read as having a header of its own.
bool reads_as_header(std::string_view body) {
  constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
  while (body.starts_with(kByteOrderMark)) body.remove_prefix(kByteOrderMark.size());
  return body.starts_with("---\n") || body.starts_with("---\r\n");
}

// The file's text; `stem` is its final name without ".md", since the title
// needs a header line whenever the name alone would read back otherwise.
std::string content_for(const legacy_db::Prompt& prompt, const std::string& stem) {
  std::string header;
  if (stem != prompt.title) header = "title: " + file_parser::yaml_double_quoted(prompt.title);
  if (prompt.is_favorite) header += (header.empty() ? "" : "\n") + std::string("is_favorite: true");
  // A body that begins like a header gets an empty header in front, so it
  // reads back whole.
  if (header.empty() && !reads_as_header(prompt.body)) return prompt.body;
  return "---\n" + header + "\n---\n\n" + prompt.body;
}

int32_t clamp_to_int32(int64_t value) {
  return static_cast<int32_t>(
      std::clamp<int64_t>(value, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
}

// Whether anything is at `path`, a dangling link too.
bool anything_at(const std::filesystem::path& path) {
  struct stat info;
  return ::lstat(path.c_str(), &info) == 0;
}

}  // namespace

sql::Result<ExportStats> export_all_prompts(legacy_db::Database& legacy, const std::filesystem::path& vault_dir,
                                            cache_db::CacheDatabase& cache, MigrationRecord& record) {
  auto prompts = legacy.list_prompts();
  if (!prompts) return std::unexpected(prompts.error());

  ExportStats stats;
  auto fail = [&](std::string text) {
    ++stats.failed_count;
    stats.failed_prompts.push_back(std::move(text));
  };
  for (legacy_db::Prompt prompt : *prompts) {
    // The vault holds text: bytes that are not UTF-8 would give a file name
    // and a file that indexing cannot read.
    prompt.title = common::lossy_utf8(prompt.title);
    prompt.body = common::lossy_utf8(prompt.body);
    // The file is written, so the prompt is exported; a row its name kept
    // from before (a cleaning rollback leaves them) gives way. Without a row
    // the file is still found by the next indexing.
    auto enter = [&](const std::string& name) {
      ++stats.success_count;
      auto on_disk = read_whole_file(vault_dir / name);
      std::string hash = common::sha256_hex(on_disk ? *on_disk : "");
      auto entered = cache.replace_file_metadata_full(name, prompt.title, prompt.body, hash, prompt.created_at,
                                                      prompt.modified_at, prompt.is_favorite,
                                                      clamp_to_int32(prompt.usage_count));
      if (!entered)
        common::log_error_line("Failed to enter " + name + " into the search cache: " + entered.error().message());
    };

    // Written by an earlier run that was cut off: never written twice, and
    // entered into the cache while it is as written.
    if (const ExportedFile* earlier = record.find(prompt.id); earlier && anything_at(vault_dir / earlier->name)) {
      auto row = cache.get_file_metadata(earlier->name);
      if (row && !*row && unchanged_since_export(vault_dir, *earlier)) enter(earlier->name);
      else ++stats.success_count;
      continue;
    }

    auto written = write_prompt_file(
        vault_dir, file_name_for(prompt.title), [&](const std::string& stem) { return content_for(prompt, stem); },
        prompt.created_at, prompt.id, record);
    if (!written) {
      fail(prompt.title + " (" + written.error().message() + ")");
      continue;
    }
    enter(written->name);
  }
  return stats;
}

}  // namespace qb::migration

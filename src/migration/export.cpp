#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <limits>

#include "common/sha256.h"
#include "common/text.h"
#include "file_parser/file_parser.h"
#include "migration/file_io.h"
#include "migration/migration.h"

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

struct NewFile {
  int fd;
  std::string stem;  // the name without ".md"
  std::string name;
};

// Creates `name`.md at the top of the vault, or `name` 1.md, `name` 2.md and
// so on when taken. Never replaces or follows anything already there.
sql::Result<NewFile> create_prompt_file(const std::filesystem::path& vault_dir, const std::string& name) {
  for (uint64_t counter = 0;; ++counter) {
    std::string stem = counter == 0 ? name : name + " " + std::to_string(counter);
    int fd = ::open((vault_dir / (stem + ".md")).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd >= 0) return NewFile{fd, stem, stem + ".md"};
    if (errno != EEXIST) return std::unexpected(errno_error(errno));
  }
}

sql::Result<void> set_modification_time(int fd, int64_t seconds) {
  struct timespec times[2] = {{0, UTIME_OMIT}, {static_cast<time_t>(seconds), 0}};
  if (::futimens(fd, times) != 0) return std::unexpected(errno_error(errno));
  return {};
}

int32_t clamp_to_int32(int64_t value) {
  return static_cast<int32_t>(
      std::clamp<int64_t>(value, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
}

}  // namespace

sql::Result<ExportResult> export_all_prompts(legacy_db::Database& legacy, const std::filesystem::path& vault_dir,
                                             cache_db::CacheDatabase& cache) {
  auto prompts = legacy.list_prompts();
  if (!prompts) return std::unexpected(prompts.error());

  ExportResult result;
  auto fail = [&](std::string text) {
    ++result.stats.failed_count;
    result.stats.failed_prompts.push_back(std::move(text));
  };
  for (const legacy_db::Prompt& prompt : *prompts) {
    auto created = create_prompt_file(vault_dir, file_name_for(prompt.title));
    if (!created) {
      fail(prompt.title + " (" + created.error().message() + ")");
      continue;
    }
    std::string content = content_for(prompt, created->stem);
    auto written = write_all(created->fd, content);
    if (written) written = set_modification_time(created->fd, prompt.created_at);
    if (::close(created->fd) != 0 && written) written = std::unexpected(errno_error(errno));
    if (!written) {
      // A cut-off file would pass for the prompt; the file was ours alone.
      ::unlink((vault_dir / created->name).c_str());
      fail(prompt.title + " (" + written.error().message() + ")");
      continue;
    }
    result.files.push_back({created->name, common::sha256_hex(content)});

    auto on_disk = read_whole_file(vault_dir / created->name);
    std::string hash = common::sha256_hex(on_disk ? *on_disk : "");
    auto inserted =
        cache.insert_file_metadata_full(common::lossy_path_text(created->name), prompt.title, prompt.body, hash,
                                        prompt.created_at, prompt.modified_at, prompt.is_favorite,
                                        clamp_to_int32(prompt.usage_count));
    if (!inserted) {
      fail(prompt.title + " (cache insert failed)");
      continue;
    }
    ++result.stats.success_count;
  }
  return result;
}

}  // namespace qb::migration

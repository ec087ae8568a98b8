// Arbitrary bytes as a prompt file: the header split, the parse and the
// favourite rewrite must keep their promises for every input.
#include <stdlib.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "common/text.h"
#include "file_parser/file_parser.h"

namespace {

void check(bool condition, const char* what) {
  if (condition) return;
  std::fprintf(stderr, "broken promise: %s\n", what);
  std::abort();
}

// A folder on a memory file system where there is one (the rewrite syncs),
// removed when the run ends.
const std::filesystem::path& work_folder() {
  static const auto* folder = [] {
    std::string pattern = (std::filesystem::exists("/dev/shm") ? std::string("/dev/shm")
                                                               : std::filesystem::temp_directory_path().string()) +
                          "/qb-fuzz-XXXXXX";
    check(::mkdtemp(pattern.data()) != nullptr, "temporary folder");
    std::atexit([] { std::filesystem::remove_all(work_folder()); });
    return new std::filesystem::path(pattern);  // outlives the exit handler
  }();
  return *folder;
}

std::string read_back(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The text as one more read would see it: a rewrite can bring a CR and an LF
// together ("\r\r\n" reads as "\r\n"), and the next read joins them.
std::string joined_line_ends(std::string_view text) {
  std::string joined;
  for (size_t i = 0; i < text.size(); ++i)
    if (!(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')) joined.push_back(text[i]);
  return joined;
}

void check_split(std::string_view text) {
  qb::file_parser::FrontmatterSplit split = qb::file_parser::extract_frontmatter(text);
  if (split.body_offset == 0) {
    check(!split.frontmatter, "values without a header");
    return;
  }
  check(text.starts_with("---\n"), "header without opening line");
  check(split.body_offset >= 9 && split.body_offset <= text.size(), "offset out of range");
  check(text.substr(split.body_offset - 5, 5) == "\n---\n", "offset not after a closing line");
  check(text.find("\n---\n", 4) == split.body_offset - 5, "not the first closing line");
}

void check_rewrite(std::string_view bytes) {
  std::filesystem::path file = work_folder() / "prompt.md";
  {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }
  auto before = qb::file_parser::parse_markdown_file(file);
  bool empty = !before && before.error().kind() == qb::file_parser::ParseError::Kind::EmptyFile;
  if (!before && !empty) return;  // not UTF-8
  if (before) {
    check(before->content_hash.size() == 64, "hash length");
    check(qb::common::trim_unicode_whitespace(before->body) == before->body, "untrimmed body");
  }
  bool favorite = before && before->is_favorite;

  auto updated = qb::file_parser::update_frontmatter(file, !favorite);
  if (!updated) {
    check(read_back(file) == bytes, "failed rewrite changed the file");
    return;
  }
  auto after = qb::file_parser::parse_markdown_file(file);
  check(after.has_value(), "rewritten file does not parse");
  check(after->is_favorite == !favorite, "favourite not set");
  check(after->title == (before ? before->title : qb::file_parser::title_from_file_name(file)), "title changed");
  check(after->body == (before ? joined_line_ends(before->body) : ""), "body changed");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  check_split(bytes);
  check_rewrite(bytes);
  return 0;
}

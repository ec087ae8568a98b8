/*
 * Checks what parse_markdown_file makes of real entries in a temporary folder: title, body, flag,
 * times and content hash, or an error with its kind and message. The table tests write a file
 * through the fixture's parse helper and read it straight back, while the tests of times, links,
 * folders and pipes set up the entry themselves, as content alone cannot describe it. The
 * expectations keep two stages apart. Normalising drops leading byte-order marks and turns CR LF
 * into LF, and its result is what gets hashed; trimming comes after that and touches just the
 * body.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "common/sha256.h"
#include "file_parser/file_parser.h"
#include "support/temp_dir.h"

namespace qb::file_parser {
namespace {

using test::write_file;

// Google Test makes a new fixture for each test, so no test sees the files of another.
class ParseMarkdownFileTest : public ::testing::Test {
 protected:
  // The name matters as well as the content, because its stem becomes the title when the header
  // gives none.
  std::expected<Document, ParseError> parse(std::string_view name, std::string_view content) {
    write_file(dir_ / name, content);
    return parse_markdown_file(dir_ / name);
  }

  test::TempDir dir_;
};

// A lone CR is kept: "one\rtwo\r\n" hashes as "one\rtwo\n" and trims to "one\rtwo". In e.md the
// last --- has no line end after it, so it closes nothing and the whole text is body. In f.md the
// header is closed but is not valid YAML; it is still cut from the body, and the title falls back
// to the stem. An empty title in quotes counts as given, so j.md does not become j.
TEST_F(ParseMarkdownFileTest, ReadsHeaderBodyAndHash) {
  struct Case {
    const char* name;
    std::string_view file;
    std::string_view content;
    std::string_view title;
    // Trimmed at both ends, of Unicode white space such as U+3000 too; a byte-order mark inside
    // the text stays.
    std::string_view body;
    bool favorite;
    std::string_view hashed;  // the normalised text
  } cases[] = {
      {"header", "a.md", "---\ntitle: Hello\n---\nBody", "Hello", "Body", false, "---\ntitle: Hello\n---\nBody"},
      {"CR LF like LF", "b.md", "---\r\ntitle: Hello\r\n---\r\nBody", "Hello", "Body", false,
       "---\ntitle: Hello\n---\nBody"},
      {"lone CR stays", "c.md", "one\rtwo\r\n", "c", "one\rtwo", false, "one\rtwo\n"},
      {"leading byte-order marks", "d.md", "\xEF\xBB\xBF\xEF\xBB\xBF---\nis_favorite: true\n---\nx\xEF\xBB\xBFy",
       "d", "x\xEF\xBB\xBFy", true, "---\nis_favorite: true\n---\nx\xEF\xBB\xBFy"},
      {"unclosed header is body", "e.md", "---\ntitle: Hello\n---", "e", "---\ntitle: Hello\n---", false,
       "---\ntitle: Hello\n---"},
      {"broken header stays out of the body", "f.md", "---\ntitle: [\n---\n Body ", "f", "Body", false,
       "---\ntitle: [\n---\n Body "},
      {"white space only", "g.md", "  \t\n\n", "g", "", false, "  \t\n\n"},
      {"CR LF pairs only", "h.md", "\r\n\r\n", "h", "", false, "\n\n"},
      {"Unicode white space trimmed", "i.md", "\xE3\x80\x80\xC2\xA0 Body\xE2\x80\x83\n", "i", "Body", false,
       "\xE3\x80\x80\xC2\xA0 Body\xE2\x80\x83\n"},
      {"empty title is kept", "j.md", "---\ntitle: \"\"\n---\nB", "", "B", false, "---\ntitle: \"\"\n---\nB"},
      {"last extension only", "archive.tar.md", "x", "archive.tar", "x", false, "x"},
      {"markdown extension", "notes.markdown", "x", "notes", "x", false, "x"},
      {"dot file without extension", ".hidden", "x", ".hidden", "x", false, "x"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto document = parse(c.file, c.content);
    ASSERT_TRUE(document) << document.error().message();
    EXPECT_EQ(document->title, c.title);
    EXPECT_EQ(document->body, c.body);
    EXPECT_EQ(document->is_favorite, c.favorite);
    // White space counts in the hash although the body is trimmed: g.md has an empty body but
    // hashes "  \t\n\n".
    EXPECT_EQ(document->content_hash, common::sha256_hex(c.hashed));
    EXPECT_EQ(document->usage_count, 0);
  }
}

// A file of byte-order marks alone has nothing left once they are dropped, so it fails like one of
// zero bytes. White space is different: such a file parses, with an empty body.
TEST_F(ParseMarkdownFileTest, EmptyAndUnreadableFilesFail) {
  struct Case {
    const char* name;
    std::string_view content;
    ParseError::Kind kind;
    std::string_view message_start;
  } cases[] = {
      {"zero bytes", "", ParseError::Kind::EmptyFile, "Skipped empty markdown file (no content)"},
      {"byte-order marks only", "\xEF\xBB\xBF\xEF\xBB\xBF", ParseError::Kind::EmptyFile,
       "Skipped empty markdown file (no content)"},
      {"invalid UTF-8", "title \xFF\xFE", ParseError::Kind::ReadFailed,
       "Failed to read markdown file: stream did not contain valid UTF-8"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto document = parse("x.md", c.content);
    ASSERT_FALSE(document);
    EXPECT_EQ(document.error().kind(), c.kind);
    EXPECT_TRUE(document.error().message().starts_with(c.message_start)) << document.error().message();
  }

  auto missing = parse_markdown_file(dir_ / "missing.md");
  ASSERT_FALSE(missing);
  // The number is the system's errno: 2 for the missing file here, 21 for the folder below.
  EXPECT_EQ(missing.error().message(), "Failed to read markdown file: No such file or directory (os error 2)");

  std::filesystem::create_directory(dir_ / "folder.md");
  auto folder = parse_markdown_file(dir_ / "folder.md");
  ASSERT_FALSE(folder);
  EXPECT_EQ(folder.error().message(), "Failed to read markdown file: Is a directory (os error 21)");
}

// created_at is the birth time where the file system keeps one and the modification time
// otherwise, so the expectation is chosen at run time.
TEST_F(ParseMarkdownFileTest, TimesComeFromTheFile) {
  write_file(dir_ / "t.md", "text");
  // Sets access and modification time alike, in whole seconds. It returns nothing because
  // ASSERT_EQ needs a void function.
  auto set_mtime = [&](int64_t seconds) {
    struct timespec times[2] = {{seconds, 0}, {seconds, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, (dir_ / "t.md").c_str(), times, 0), 0);
  };
  // Read once, before the changes: utimensat cannot set a birth time, so the value holds for both
  // checks below.
  struct statx info;
  ASSERT_EQ(::statx(AT_FDCWD, (dir_ / "t.md").c_str(), 0, STATX_BTIME, &info), 0);
  // Without this bit the file system gave no birth time, and stx_btime must not be used.
  bool has_birth_time = info.stx_mask & STATX_BTIME;

  set_mtime(1'000'000'000);
  auto document = parse_markdown_file(dir_ / "t.md");
  ASSERT_TRUE(document);
  EXPECT_EQ(document->modified_at, 1'000'000'000);
  EXPECT_EQ(document->created_at, has_birth_time ? info.stx_btime.tv_sec : 1'000'000'000);

  // Five seconds before the epoch is reported as 0, and so is created_at when it has to rest on
  // the modification time.
  set_mtime(-5);
  document = parse_markdown_file(dir_ / "t.md");
  ASSERT_TRUE(document);
  EXPECT_EQ(document->modified_at, 0);
  EXPECT_EQ(document->created_at, has_birth_time ? info.stx_btime.tv_sec : 0);
}

// The title shows that the target was read, since falling back on the link's own name would give
// "link".
TEST_F(ParseMarkdownFileTest, FollowsSymbolicLinks) {
  write_file(dir_ / "target.md", "---\ntitle: Target\n---\nBody");
  std::filesystem::create_symlink(dir_ / "target.md", dir_ / "link.md");
  auto document = parse_markdown_file(dir_ / "link.md");
  ASSERT_TRUE(document);
  EXPECT_EQ(document->title, "Target");
}

// A leading dot starts no extension, so .md stays whole, while "name." loses its dot. A name that
// is not UTF-8 and a path without a file name both give Untitled.
TEST(TitleFromFileName, UsesTheStemOrUntitled) {
  EXPECT_EQ(title_from_file_name("/v/meeting.notes.md"), "meeting.notes");
  EXPECT_EQ(title_from_file_name("/v/.md"), ".md");
  EXPECT_EQ(title_from_file_name("/v/name."), "name");
  EXPECT_EQ(title_from_file_name("/v/bad\xFF.md"), "Untitled");
  EXPECT_EQ(title_from_file_name("/"), "Untitled");
}

}  // namespace
}  // namespace qb::file_parser

namespace qb::file_parser {
namespace {

// Entries named like prompts that are no prompt files: each fails at once,
// without blocking or reading without end.
TEST(ParseMarkdownFileSafety, ReadsOnlyRegularFilesUpToTheCap) {
  test::TempDir dir;
  // A plain open of a pipe for reading waits for a writer, and there is none here, so it would
  // hang the test.
  ASSERT_EQ(::mkfifo((dir / "pipe.md").c_str(), 0600), 0);
  // /dev/zero gives bytes without end, and the link lends it a prompt's name.
  std::filesystem::create_symlink("/dev/zero", dir / "zero.md");
  std::filesystem::create_directory(dir / "folder.md");
  for (const char* name : {"pipe.md", "zero.md", "folder.md"}) {
    SCOPED_TRACE(name);
    auto parsed = parse_markdown_file(dir / name);
    ASSERT_FALSE(parsed);
    EXPECT_EQ(parsed.error().kind(), ParseError::Kind::ReadFailed);
  }
  EXPECT_EQ(parse_markdown_file(dir / "pipe.md").error().message(), "Failed to read markdown file: Not a regular file");

  // Sparse files: a size just at the cap reads, one byte more is skipped.
  for (auto [size, readable] : {std::pair{kMaxPromptFileBytes, true}, std::pair{kMaxPromptFileBytes + 1, false}}) {
    SCOPED_TRACE(size);
    test::write_file(dir / "big.md", "x");
    // Growing the file fills it with zero bytes, which are valid UTF-8, so the size alone decides
    // the result.
    std::filesystem::resize_file(dir / "big.md", size);
    auto parsed = parse_markdown_file(dir / "big.md");
    EXPECT_EQ(parsed.has_value(), readable);
    if (!readable) {
      EXPECT_EQ(parsed.error().message(), "Skipped markdown file larger than 4 MiB");
    }
  }
}

}  // namespace
}  // namespace qb::file_parser

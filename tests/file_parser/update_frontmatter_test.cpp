/*
 * Checks update_frontmatter, which sets the favourite flag in a prompt file on disk and keeps the
 * other header entries as written. The tests write a file, run the update and compare the whole
 * file afterwards, so a change outside the flag fails as well. Where the header cannot be edited
 * or the file cannot be read or written, the update must return an error, and an existing file
 * must still have its old bytes. One test reads the result with parse_markdown_file, which holds
 * both functions to the same view of title, flag and body.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "file_parser/file_parser.h"
#include "support/temp_dir.h"

namespace qb::file_parser {
namespace {

using test::read_file;
using test::write_file;

class UpdateFrontmatterTest : public ::testing::Test {
 protected:
  // Gives a path in the temporary folder without creating anything there.
  std::filesystem::path file(std::string_view name = "p.md") const { return dir_ / name; }
  test::TempDir dir_;
};

// An existing flag is overwritten in place, be it false, TRUE, ~ or no value; a missing one goes
// after the last line, at the mapping's indentation. When a block scalar comes last, the flag goes
// in front instead, clear of the scalar's text. With is_favorite: followed by null_key: 1, the
// word null belongs to the next key, so the value is filled in behind the colon. An unclosed ---
// is body text, and the new header goes above it.
TEST_F(UpdateFrontmatterTest, SetsTheFavouriteAndKeepsEverythingElse) {
  struct Case {
    const char* name;
    std::string_view before;
    bool favorite;
    // Unlike a save from the editor, this rewrite normalises: the case with a byte-order mark and
    // CR LF comes out without either, but its blank lines and the two spaces before Body stay.
    std::string_view after;
  } cases[] = {
      {"replaces the value", "---\ntitle: Daily standup\nis_favorite: false\n---\nBody\n", true,
       "---\ntitle: Daily standup\nis_favorite: true\n---\nBody\n"},
      {"no header gets one", "Body text", true, "---\nis_favorite: true\n---\n\nBody text"},
      {"other keys stay in order", "---\nauthor: me\nis_favorite: true\ntags: [a, b]\n---\nB", false,
       "---\nauthor: me\nis_favorite: false\ntags: [a, b]\n---\nB"},
      {"comments and quoting stay", "---\n# keep me\ntitle: 'T' # inline\n---\nB", true,
       "---\n# keep me\ntitle: 'T' # inline\nis_favorite: true\n---\nB"},
      {"added at the mapping's indentation", "---\n  title: T\n---\nB", true,
       "---\n  title: T\n  is_favorite: true\n---\nB"},
      {"block scalar last: added first", "---\ntitle: |\n  two\n---\nB", true,
       "---\nis_favorite: true\ntitle: |\n  two\n---\nB"},
      {"null value replaced", "---\nis_favorite: ~\ntitle: T\n---\nB", true,
       "---\nis_favorite: true\ntitle: T\n---\nB"},
      {"empty value filled", "---\nis_favorite:\ntitle: T\n---\nB", false,
       "---\nis_favorite: false\ntitle: T\n---\nB"},
      {"empty value before a key starting with null", "---\nis_favorite:\nnull_key: 1\n---\nB", true,
       "---\nis_favorite: true\nnull_key: 1\n---\nB"},
      {"capitalised value", "---\nis_favorite: TRUE\n---\nB", false, "---\nis_favorite: false\n---\nB"},
      {"flow mapping", "---\n{title: T}\n---\nB", true, "---\n{title: T, is_favorite: true}\n---\nB"},
      {"empty flow mapping", "---\n{}\n---\nB", true, "---\n{is_favorite: true}\n---\nB"},
      {"empty header", "---\n\n---\nB", true, "---\nis_favorite: true\n---\nB"},
      {"comment-only header", "---\n# c\n---\nB", true, "---\n# c\nis_favorite: true\n---\nB"},
      {"unclosed header becomes body", "---\ntitle: x\nBody", true,
       "---\nis_favorite: true\n---\n\n---\ntitle: x\nBody"},
      {"normalised, never trimmed", "\xEF\xBB\xBF---\r\ntitle: T\r\n---\r\n\r\n  Body\r\n\r\n", true,
       "---\ntitle: T\nis_favorite: true\n---\n\n  Body\n\n"},
      {"indented code block stays code", "    let x = 1;\n    x += 1;\n", true,
       "---\nis_favorite: true\n---\n\n    let x = 1;\n    x += 1;\n"},
      {"hard line breaks and blank lines stay", "---\ntitle: T\n---\nline one  \nline two\n\n\n", false,
       "---\ntitle: T\nis_favorite: false\n---\nline one  \nline two\n\n\n"},
      {"empty file", "", true, "---\nis_favorite: true\n---\n\n"},
      {"surrogate pairs stay as written", "---\ntitle: \"Party \\ud83c\\udf89 time\"\nis_favorite: false\n---\nB", true,
       "---\ntitle: \"Party \\ud83c\\udf89 time\"\nis_favorite: true\n---\nB"},
      {"surrogate pairs before the flag in a flow mapping", "---\n{title: \"\\ud83c\\udf89 \\ud83c\\udf89\", is_favorite: true}\n---\nB",
       false, "---\n{title: \"\\ud83c\\udf89 \\ud83c\\udf89\", is_favorite: false}\n---\nB"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    write_file(file(), c.before);
    // The empty file succeeds here although parse_markdown_file refuses it: it gets a header and
    // an empty body.
    auto updated = update_frontmatter(file(), c.favorite);
    ASSERT_TRUE(updated) << updated.error().message();
    EXPECT_EQ(read_file(file()), c.after);
  }
}

// The block scalar reads as "block\ntext" without a final line end, because the line end before
// the closing --- belongs to that closing line and not to the header.
TEST_F(UpdateFrontmatterTest, TitlesReadBackUnchanged) {
  struct Case {
    std::string_view header_title;  // as written in the header
    std::string_view title;         // as read
  } cases[] = {
      {"\"a: b # c\"", "a: b # c"},
      {"'  leading'", "  leading"},
      {"\"line one\\nline two\"", "line one\nline two"},
      {"'it''s \"quoted\"'", "it's \"quoted\""},
      {"|\n  block\n  text", "block\ntext"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.header_title));
    write_file(file(), "---\ntitle: " + std::string(c.header_title) + "\n---\nBody");
    // The first round adds the flag and the second finds it and replaces its value, so both ways
    // of editing are tried on each title.
    for (bool favorite : {true, false}) {
      ASSERT_TRUE(update_frontmatter(file(), favorite));
      auto document = parse_markdown_file(file());
      ASSERT_TRUE(document);
      EXPECT_EQ(document->title, c.title);
      EXPECT_EQ(document->is_favorite, favorite);
      EXPECT_EQ(document->body, "Body");
    }
  }
}

// The messages tell the reasons apart. A line of ... ends a YAML document, so the title after it
// is not in the same mapping, and yes is not read as a boolean. In the last case CR LF becomes LF,
// which leaves "title: a\r" with one CR at its end; writing that back with LF would form a new CR
// LF pair.
TEST_F(UpdateFrontmatterTest, UnreadableHeaderIsLeftAlone) {
  struct Case {
    std::string_view content;
    std::string_view message;
  } cases[] = {
      {"---\ntitle: [\n---\nB", "Cannot update the header: it is not valid YAML"},
      {"---\ntitle: a\n...\ntitle: b\n---\nB", "Cannot update the header: it is not valid YAML"},
      {"---\n- a\n---\nB", "Cannot update the header: it is not a YAML mapping"},
      {"---\ntitle: a\ntitle: b\n---\nB", "Cannot update the header: its title or is_favorite cannot be read"},
      {"---\nis_favorite: yes\n---\nB", "Cannot update the header: its title or is_favorite cannot be read"},
      {"---\ntitle: a\r\r\n---\r\nB", "Cannot update the header: a line of it ends in a carriage return"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.content));
    write_file(file(), c.content);
    auto updated = update_frontmatter(file(), true);
    ASSERT_FALSE(updated);
    EXPECT_EQ(updated.error().message(), c.message);
    // The refusal has to come before anything is written, so the bytes must be the same as before
    // the call.
    EXPECT_EQ(read_file(file()), c.content);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_.path()), {}), 1);  // no temporary left
  }
}

// Replacing a prompt must keep its mode and leave it a regular file, and must not write to other
// files in the folder.
TEST_F(UpdateFrontmatterTest, ReplacesTheFileSafely) {
  // A link planted where the old fixed temporary went is never followed.
  write_file(dir_ / "bashrc", "export PATH=/usr/bin");
  // Writing through this link would overwrite bashrc, whose content is compared below.
  std::filesystem::create_symlink(dir_ / "bashrc", file("a.md.tmp"));
  write_file(file("a.markdown"), "Body");
  ::chmod(file("a.markdown").c_str(), 0600);
  ASSERT_TRUE(update_frontmatter(file("a.markdown"), true));
  EXPECT_EQ(read_file(file("a.markdown")), "---\nis_favorite: true\n---\n\nBody");
  EXPECT_EQ(read_file(dir_ / "bashrc"), "export PATH=/usr/bin");
  EXPECT_FALSE(std::filesystem::is_symlink(file("a.markdown")));
  // A newly made file does not take over the old one's mode by itself, so 0600 has to be carried
  // across.
  EXPECT_EQ(std::filesystem::status(file("a.markdown")).permissions(),
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);

  // A read-only prompt is left as it is.
  write_file(file("locked.md"), "Body");
  ::chmod(file("locked.md").c_str(), 0444);
  // Renaming a new file over this one would need write access to the folder and not to the file,
  // so the prompt's own mode of 0444 has to be respected separately.
  auto locked = update_frontmatter(file("locked.md"), true);
  ASSERT_FALSE(locked);
  EXPECT_EQ(locked.error().message(), "Permission denied (os error 13)");
  EXPECT_EQ(read_file(file("locked.md")), "Body");
}

// The messages lack the "Failed to read markdown file: " that parse_markdown_file puts before the
// same reasons.
TEST_F(UpdateFrontmatterTest, MissingOrInvalidFileFails) {
  auto missing = update_frontmatter(file("missing.md"), true);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message(), "No such file or directory (os error 2)");

  // C3 opens a two-byte UTF-8 sequence, and nothing follows it.
  write_file(file(), "\xC3");
  auto invalid = update_frontmatter(file(), true);
  ASSERT_FALSE(invalid);
  EXPECT_EQ(invalid.error().message(), "stream did not contain valid UTF-8");
  EXPECT_EQ(read_file(file()), "\xC3");
}

}  // namespace
}  // namespace qb::file_parser

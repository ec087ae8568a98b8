// Saving an edited prompt over its file: the header keys the user wrote stay.
#include <gtest/gtest.h>

#include "file_parser/file_parser.h"
#include "support/temp_dir.h"

namespace qb::file_parser {
namespace {

TEST(MergeEditedText, KeepsTheOtherHeaderKeysAndTakesTitleFavouriteAndBody) {
  struct Case {
    const char* name;
    std::string_view current, edited, saved;
  } cases[] = {
      {"aliases and tags stay in order",
       "---\ntitle: Old\naliases: [o, p]\nis_favorite: false\ntags:\n  - work\n---\nold body",
       "---\ntitle: \"New\"\nis_favorite: true\n---\n\nnew body",
       "---\ntitle: \"New\"\naliases: [o, p]\nis_favorite: true\ntags:\n  - work\n---\n\nnew body"},
      {"comments stay", "---\n# mine\ntitle: Old # was\nauthor: me\n---\nB", "---\ntitle: \"T\"\n---\nN",
       "---\n# mine\ntitle: \"T\"\nauthor: me\n---\nN"},
      {"a block title is replaced whole", "---\ntitle: |\n  two\n  lines\nauthor: me\n---\nB",
       "---\ntitle: \"One\"\n---\nN", "---\ntitle: \"One\"\nauthor: me\n---\nN"},
      {"keys the edit lacks go", "---\ntitle: Old\nis_favorite: true\nauthor: me\n---\nB", "just a body",
       "---\nauthor: me\n---\njust a body"},
      {"missing keys are added last", "---\nauthor: me\n---\nB", "---\ntitle: \"T\"\nis_favorite: true\n---\nN",
       "---\nauthor: me\ntitle: \"T\"\nis_favorite: true\n---\nN"},
      {"no header: the edit as it is", "old body", "---\ntitle: \"T\"\n---\nN", "---\ntitle: \"T\"\n---\nN"},
      {"current CR LF header", "---\r\ntitle: Old\r\nauthor: me\r\n---\r\nB", "---\ntitle: \"T\"\n---\nN",
       "---\ntitle: \"T\"\nauthor: me\n---\nN"},
      {"comment-only header", "---\n# c\n---\nB", "---\ntitle: \"T\"\n---\nN", "---\n# c\ntitle: \"T\"\n---\nN"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto saved = merge_edited_text(c.current, c.edited);
    ASSERT_TRUE(saved) << saved.error();
    EXPECT_EQ(*saved, c.saved);
  }
}

TEST(MergeEditedText, FlowHeadersAreWrittenAnewWithTheirEntries) {
  auto saved = merge_edited_text("---\n{title: Old, aliases: [a, b], n: 1}\n---\nB", "---\ntitle: \"T\"\n---\nN");
  ASSERT_TRUE(saved) << saved.error();
  auto split = extract_frontmatter(*saved);
  ASSERT_TRUE(split.frontmatter);
  EXPECT_EQ(split.frontmatter->title, "T");
  EXPECT_EQ(saved->substr(split.body_offset), "N");
  EXPECT_NE(saved->find("aliases"), std::string::npos);
  EXPECT_LT(saved->find("aliases"), saved->find("n:"));
}

TEST(MergeEditedText, AnUnreadableHeaderIsNotRewritten) {
  for (std::string_view current : {"---\ntitle: [\n---\nB", "---\ntitle: a\ntitle: b\n---\nB", "---\n- a\n---\nB"}) {
    SCOPED_TRACE(std::string(current));
    auto saved = merge_edited_text(current, "---\ntitle: \"T\"\n---\nN");
    ASSERT_FALSE(saved);
    EXPECT_TRUE(saved.error().starts_with("Cannot update the header: ")) << saved.error();
  }
}

TEST(YamlDoubleQuoted, AwkwardTitlesReadBackUnchanged) {
  test::TempDir dir;
  const std::string titles[] = {
      "plain", "with \"quotes\" and \\ backslash", "tab\tand\nnew line", "bell\x07 and DEL\x7F",
      "next line\xC2\x85 line sep\xE2\x80\xA8 para sep\xE2\x80\xA9", "\xEF\xBB\xBF" "byte-order mark",
      "a: b # not a comment", "  padded  ", "", "caf\xC3\xA9 \xF0\x9F\x98\x80",
  };
  for (const std::string& title : titles) {
    SCOPED_TRACE(title);
    std::string text = "---\ntitle: " + yaml_double_quoted(title) + "\n---\nbody";
    EXPECT_EQ(text.find_first_of("\r\x07\x7F"), std::string::npos);
    auto split = extract_frontmatter(text);
    ASSERT_TRUE(split.frontmatter);
    EXPECT_EQ(split.frontmatter->title, title);

    test::write_file(dir / "p.md", text);
    auto document = parse_markdown_file(dir / "p.md");
    ASSERT_TRUE(document);
    EXPECT_EQ(document->title, title);
    EXPECT_EQ(document->body, "body");
  }
}

}  // namespace
}  // namespace qb::file_parser

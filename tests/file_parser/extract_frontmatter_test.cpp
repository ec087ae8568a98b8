/*
 * Feeds small texts to the frontmatter splitter and checks its two results: the parsed title and
 * favourite flag, and the offset where the body starts. The first two tests are tables that
 * compare both, because a header can be recognised and skipped although its contents are rejected.
 * The last test wraps a single title scalar in a header and compares only the decoded title, with
 * the expected UTF-8 built from code points.
 */
#include <gtest/gtest.h>

#include <initializer_list>
#include <string>

#include "file_parser/file_parser.h"

namespace qb::file_parser {
namespace {

// `frontmatter` and `body_offset` vary independently. Offset 0 with no frontmatter means no header
// was found; a larger offset with no frontmatter means the header was cut off but its contents
// gave nothing usable.
struct Case {
  const char* name;
  std::string_view text;
  std::optional<Frontmatter> frontmatter;
  // Counted in bytes of the original text, just past the closing line. For "---\ntitle:
  // Hello\n---\nBody" that is 4 + 13 + 4 = 21.
  size_t body_offset;
};

// Always gives a present record, even with both fields absent. `values(std::nullopt,
// std::nullopt)` therefore means a readable header without our keys, which differs from a plain
// `std::nullopt`.
Frontmatter values(std::optional<std::string> title, std::optional<bool> favorite) { return {title, favorite}; }

TEST(ExtractFrontmatter, FollowsTheMarkerAndKeyRules) {
  // Both markers need a bare line feed, so CR LF or a closing marker at the end of the text means
  // no header. One bad value rejects the whole record: a list as title also loses a valid
  // favourite. Repeating a known key does the same, while repeating an unknown one is harmless.
  // Titles keep a number's spelling, as in 1.50, but the favourite must be an unquoted true or
  // false; yes, on and 1 are refused. Unquoted nulls count as absent.
  const Case cases[] = {
      {"title and body", "---\ntitle: Hello\n---\nBody", values("Hello", std::nullopt), 21},
      {"closing marker without a line feed", "---\ntitle: Hello\n---", std::nullopt, 0},
      {"second marker right after the first", "---\n---\nBody", std::nullopt, 0},
      {"empty header counts but yields nothing", "---\n\n---\nBody", std::nullopt, 9},
      {"CR LF is not normalised here", "---\r\ntitle: Hello\r\n---\r\nBody", std::nullopt, 0},
      {"no header", "Just text\n---\n", std::nullopt, 0},
      {"shorter than the opening line", "---", std::nullopt, 0},
      {"first closing line ends the header", "---\na: 1\n---\nb\n---\nc", values(std::nullopt, std::nullopt), 13},
      {"title twice", "---\ntitle: a\ntitle: b\n---\n", std::nullopt, 26},
      {"favourite twice", "---\nis_favorite: true\nis_favorite: true\n---\n", std::nullopt, 44},
      {"list title spoils the favourite too", "---\ntitle: [a, b]\nis_favorite: true\n---\n", std::nullopt, 40},
      {"mapping title", "---\ntitle:\n  a: b\n---\n", std::nullopt, 22},
      {"other keys ignored", "---\nauthor: me\nis_favorite: true\n---\n", values(std::nullopt, true), 37},
      {"author twice is no concern", "---\nauthor: a\nauthor: b\ntitle: T\n---\n", values("T", std::nullopt), 37},
      {"escaped inner quotes", "---\ntitle: \"a \\\"b\\\" c\"\n---\n", values("a \"b\" c", std::nullopt), 27},
      {"unescaped inner quote", "---\ntitle: \"a \"b\" c\"\nis_favorite: true\n---\n", std::nullopt, 43},
      {"number title as text", "---\ntitle: 2024\n---\n", values("2024", std::nullopt), 20},
      {"float title keeps its spelling", "---\ntitle: 1.50\n---\n", values("1.50", std::nullopt), 20},
      {"empty quoted title", "---\ntitle: \"\"\n---\n", values("", std::nullopt), 18},
      {"title without value is absent", "---\ntitle:\nis_favorite: false\n---\n", values(std::nullopt, false), 34},
      {"null spellings are absent", "---\ntitle: ~\nis_favorite: NULL\n---\n", values(std::nullopt, std::nullopt), 35},
      {"quoted null is a title", "---\ntitle: \"null\"\n---\n", values("null", std::nullopt), 22},
      {"yes is not a boolean", "---\nis_favorite: yes\n---\n", std::nullopt, 25},
      {"on is not a boolean", "---\nis_favorite: on\n---\n", std::nullopt, 24},
      {"quoted true is a string", "---\nis_favorite: \"true\"\n---\n", std::nullopt, 28},
      {"capitalised booleans", "---\nis_favorite: True\n---\n", values(std::nullopt, true), 26},
      {"number is not a boolean", "---\nis_favorite: 1\n---\n", std::nullopt, 23},
      {"keys are case-sensitive", "---\nTitle: X\nIs_Favorite: yes\n---\n", values(std::nullopt, std::nullopt), 34},
      {"two documents", "---\ntitle: a\n...\ntitle: b\n---\n", std::nullopt, 30},
      {"not a mapping", "---\n- a\n- b\n---\n", std::nullopt, 16},
      {"scalar document", "---\njust words\n---\n", std::nullopt, 19},
      {"invalid YAML", "---\ntitle: [\n---\nBody", std::nullopt, 17},
      {"stray comma at document level", "---\n- a\n,\n---\nB", std::nullopt, 14},
      {"comments only", "---\n# nothing here\n---\n", std::nullopt, 23},
      {"block scalar title", "---\ntitle: |\n  two\n  lines\n---\n", values("two\nlines", std::nullopt), 31},
      {"flow mapping", "---\n{title: T, is_favorite: false}\n---\n", values("T", false), 39},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FrontmatterSplit split = extract_frontmatter(c.text);
    // Compares the optionals themselves: two empty ones are equal, and an empty one never equals a
    // record whose fields are absent.
    EXPECT_EQ(split.frontmatter, c.frontmatter);
    EXPECT_EQ(split.body_offset, c.body_offset);
  }
}

// The title as UTF-8 from its code points.
std::string utf8(std::initializer_list<char32_t> code_points) {
  // Each branch puts the top bits into a lead byte that tells the length, then six bits into each
  // following byte marked 0x80. Input must be whole code points, not surrogate halves.
  std::string text;
  for (char32_t c : code_points) {
    if (c < 0x80) {
      // Zero takes this branch too and is appended as a real byte, so a title with an embedded NUL
      // can be expected.
      text += static_cast<char>(c);
    } else if (c < 0x800) {
      // Two bytes: U+00E9 gives 0xC3 from its top bits and 0xA9 from its low six.
      text += static_cast<char>(0xC0 | (c >> 6));
      text += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      // Three bytes: U+20AC becomes E2 82 AC.
      text += static_cast<char>(0xE0 | (c >> 12));
      text += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      text += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      // Four bytes: U+1F389 becomes F0 9F 8E 89, the bytes written out by hand in the surrogate
      // test below.
      text += static_cast<char>(0xF0 | (c >> 18));
      text += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      text += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      text += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return text;
}

// Surrogate pairs are joined wherever a double-quoted scalar holds them,
// and their places in the header kept: a later entry still reads right.
TEST(ExtractFrontmatter, SurrogatePairsReadInEveryDoubleQuotedScalar) {
  const Case cases[] = {
      {"pairs before the title", "---\nnote: \"\\ud83c\\udf89\"\nalso: [\"\\ud83d\\ude00\"]\ntitle: \"T \\ud83c\\udf89\"\nis_favorite: true\n---\n",
       values("T \xF0\x9F\x8E\x89", true), 94},
      {"flow mapping", "---\n{a: \"\\ud83c\\udf89\", title: \"\\ud83c\\udf89\", is_favorite: false}\n---\n",
       values("\xF0\x9F\x8E\x89", false), 71},
      {"single-quoted: no escapes", "---\ntitle: '\\ud83c\\udf89'\n---\n", values("\\ud83c\\udf89", std::nullopt), 30},
      {"a lone high surrogate", "---\ntitle: \"a \\ud83c b\"\nis_favorite: true\n---\n", std::nullopt, 46},
      {"a lone low surrogate", "---\ntitle: \"a \\udf89\"\n---\n", std::nullopt, 26},
      {"a high surrogate before no low one", "---\ntitle: \"\\ud83c\\u0041\"\n---\n", std::nullopt, 30},
      {"two high surrogates", "---\ntitle: \"\\ud83c\\ud83c\"\n---\n", std::nullopt, 30},
      {"an escaped backslash before", "---\ntitle: \"\\\\ud83c\\udf89\"\n---\n", std::nullopt, 31},
      {"a pair in a later, broken scalar", "---\ntitle: \"\\ud83c\\udf89\"\nnote: \"\\ud83c\"\n---\n", std::nullopt, 45},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FrontmatterSplit split = extract_frontmatter(c.text);
    EXPECT_EQ(split.frontmatter, c.frontmatter);
    EXPECT_EQ(split.body_offset, c.body_offset);
  }
}

// Every escape of YAML's double-quoted style reads as the character it
// stands for, in UTF-8, as other YAML writers put them into files.
TEST(ExtractFrontmatter, DoubleQuotedEscapesReadAsTheirCharacters) {
  // Raw literals hand the backslashes to the parser unchanged. In the folding cases a line break
  // becomes a space, a blank line becomes one line feed, and a backslash before the break removes
  // it along with the next line's indent. An escaped space survives that, so "kept  space" has
  // two.
  const struct {
    std::string_view written;  // the title's scalar in the header
    std::string title;
  } cases[] = {
      {R"("a\0b")", utf8({'a', 0x00, 'b'})},
      {R"("\a\b\t\n\v\f\r\e")", utf8({0x07, 0x08, 0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x1B})},
      {"\"tab\\\tescaped\"", utf8({'t', 'a', 'b', 0x09, 'e', 's', 'c', 'a', 'p', 'e', 'd'})},
      {R"("\ \"\/\\")", utf8({' ', '"', '/', '\\'})},
      {R"("Price\_list")", utf8({'P', 'r', 'i', 'c', 'e', 0xA0, 'l', 'i', 's', 't'})},
      {R"("next\Nline")", utf8({'n', 'e', 'x', 't', 0x85, 'l', 'i', 'n', 'e'})},
      {R"("\L\P")", utf8({0x2028, 0x2029})},
      {R"("\x41\xe9\xA0\x85")", utf8({'A', 0xE9, 0xA0, 0x85})},
      {R"("\u00e9\u20AC\u0085\uFEFF")", utf8({0xE9, 0x20AC, 0x85, 0xFEFF})},
      {R"("\U0001F600\U00000041")", utf8({0x1F600, 'A'})},
      {R"("caf\u00e9\_\N€")", utf8({'c', 'a', 'f', 0xE9, 0xA0, 0x85, 0x20AC})},
      {R"("\_\_\N\N")", utf8({0xA0, 0xA0, 0x85, 0x85})},
      {"\"line\n  folded\"", "line folded"},
      {"\"line\n\n  broken\"", "line\nbroken"},
      {"\"escaped\\\n  break\"", "escapedbreak"},
      {"\"kept \\\n  \\ space\"", "kept  space"},
      {"\"escaped\\\n\n  and empty\"", "escaped\nand empty"},
      // JSON's escapes of a character beyond U+FFFF: a high and a low surrogate.
      {R"("Party \ud83c\udf89 time")", utf8({'P', 'a', 'r', 't', 'y', ' ', 0x1F389, ' ', 't', 'i', 'm', 'e'})},
      {R"("\uD83D\uDE00\ud83d\ude00")", utf8({0x1F600, 0x1F600})},
      {R"("\uD800\uDC00 \uDBFF\uDFFF")", utf8({0x10000, ' ', 0x10FFFF})},
      {R"("\"\ud83c\udf89\\\u00e9")", utf8({'"', 0x1F389, '\\', 0xE9})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.written));
    // The scalar may span lines, so the closing marker is added after it on a line of its own.
    std::string text = "---\ntitle: " + std::string(c.written) + "\n---\nBody";
    FrontmatterSplit split = extract_frontmatter(text);
    // Stops the test here on a rejected header, since the next line reads through the optional.
    ASSERT_TRUE(split.frontmatter);
    EXPECT_EQ(split.frontmatter->title, c.title);
  }
}

}  // namespace
}  // namespace qb::file_parser

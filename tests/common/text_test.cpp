#include "common/text.h"

#include <gtest/gtest.h>

namespace qb::common {
namespace {

TEST(UnicodeWhitespace, MatchesTheWhiteSpaceProperty) {
  const char32_t spaces[] = {0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x20, 0x85, 0xA0, 0x1680, 0x2000,
                             0x2005, 0x200A, 0x2028, 0x2029, 0x202F, 0x205F, 0x3000};
  for (char32_t c : spaces) EXPECT_TRUE(is_unicode_whitespace(c)) << std::hex << static_cast<uint32_t>(c);
  // Look-alikes that are not White_Space: zero-width space, word joiner, BOM,
  // Mongolian vowel separator, information separators.
  const char32_t others[] = {0x200B, 0x2060, 0xFEFF, 0x180E, 0x1C, 0x1F, 'a', 0};
  for (char32_t c : others) EXPECT_FALSE(is_unicode_whitespace(c)) << std::hex << static_cast<uint32_t>(c);
}

TEST(TrimUnicodeWhitespace, TrimsBothEndsOnly) {
  struct Case {
    std::string_view input, expected;
  } cases[] = {
      {"", ""},
      {" \t\r\n", ""},
      {"  body  ", "body"},
      {"\xC2\xA0" "body" "\xE3\x80\x80", "body"},  // NBSP and ideographic space
      {"\xE2\x80\xA8" "a b" "\xC2\x85", "a b"},     // line separator, NEL
      {"\xE2\x80\x8B" "x" "\xE2\x80\x8B", "\xE2\x80\x8B" "x" "\xE2\x80\x8B"},  // zero-width space kept
      {"a \xC2\xA0 b", "a \xC2\xA0 b"},
      {" \xFF ", "\xFF"},  // a stray byte stops trimming without being lost
  };
  for (const auto& c : cases) EXPECT_EQ(trim_unicode_whitespace(c.input), c.expected) << c.input;
}

TEST(Utf8, ValidityAndLossyConversion) {
  struct Case {
    std::string_view input;
    bool valid;
    std::string_view lossy;
  } cases[] = {
      {"plain", true, "plain"},
      {"\xC3\xA9t\xC3\xA9", true, "\xC3\xA9t\xC3\xA9"},
      {"\xF0\x9F\x98\x80", true, "\xF0\x9F\x98\x80"},
      {"a\xFFz", false, "a\xEF\xBF\xBDz"},
      {"\xC0\xAF", false, "\xEF\xBF\xBD\xEF\xBF\xBD"},           // overlong: each byte replaced
      {"\xED\xA0\x80", false, "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // surrogate
      {"\xF4\x90\x80\x80", false, "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // > U+10FFFF
      {"\xE2\x82", false, "\xEF\xBF\xBD"},       // truncated sequence: one replacement
      {"\xE2\x82x", false, "\xEF\xBF\xBDx"},
      {"\xF0\x9F\x98", false, "\xEF\xBF\xBD"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(is_valid_utf8(c.input), c.valid) << c.input;
    EXPECT_EQ(lossy_utf8(c.input), c.lossy) << c.input;
  }
}

// A stray byte counts as one character of its own, so a count or a cut of
// ill-formed text never runs past its end or swallows the next character.
TEST(Utf8, CharactersAreCountedAndCutWhole) {
  struct Case {
    std::string_view text;
    size_t first_length, count;
    std::string_view first_two;
  } cases[] = {
      {"", 0, 0, ""},
      {"ab", 1, 2, "ab"},
      {"\xC3\xA9t\xC3\xA9", 2, 3, "\xC3\xA9t"},
      {"\xF0\x9F\x98\x80!", 4, 2, "\xF0\x9F\x98\x80!"},
      {"\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E", 3, 3, "\xE6\x97\xA5\xE6\x9C\xAC"},
      {"\xFF" "a", 0, 2, "\xFF" "a"},
      {"\x80\x80x", 0, 3, "\x80\x80"},
      {"\xE2\x82", 0, 2, "\xE2\x82"},          // truncated: each byte on its own
      {"\xED\xA0\x80z", 0, 4, "\xED\xA0"},    // a surrogate is no character
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(std::string(c.text)));
    EXPECT_EQ(utf8_character_length(c.text), c.first_length);
    EXPECT_EQ(utf8_character_count(c.text), c.count);
    EXPECT_EQ(utf8_leading_characters(c.text, 2), c.first_two);
  }
}

TEST(Utf8, LossyPathText) {
  EXPECT_EQ(lossy_path_text(std::filesystem::path("/vault/caf\xC3\xA9.md")), "/vault/caf\xC3\xA9.md");
  EXPECT_EQ(lossy_path_text(std::filesystem::path("/vault/bad\xFE.md")), "/vault/bad\xEF\xBF\xBD.md");
}

}  // namespace
}  // namespace qb::common

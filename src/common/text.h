// Text helpers shared by the settings, the prompt files and the vault:
// Unicode White_Space trimming, strict UTF-8 checking and lossy conversion.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace qb::common {

// Whether `c` has the Unicode White_Space property.
bool is_unicode_whitespace(char32_t c);

// `text` (UTF-8) without leading and trailing White_Space characters.
std::string_view trim_unicode_whitespace(std::string_view text);

// Whether `bytes` is well-formed UTF-8 (no overlongs, surrogates or values
// beyond U+10FFFF).
bool is_valid_utf8(std::string_view bytes);

// `bytes` as UTF-8 text with each maximal ill-formed subsequence replaced by
// U+FFFD.
std::string lossy_utf8(std::string_view bytes);

// The length in bytes of the well-formed UTF-8 character at the start of
// `text`; 0 when `text` is empty or does not begin with one.
size_t utf8_character_length(std::string_view text);

// How many characters `text` holds, each byte that begins no well-formed
// character counted as one.
size_t utf8_character_count(std::string_view text);

// The first `characters` characters of `text` (all of it when shorter),
// counted as `utf8_character_count` counts them.
std::string_view utf8_leading_characters(std::string_view text, size_t characters);

// The longest start of `text` (UTF-8) of at most `max_bytes` bytes that
// does not split a character.
std::string_view utf8_prefix(std::string_view text, size_t max_bytes);

// The path's bytes as text, invalid UTF-8 replaced.
std::string lossy_path_text(const std::filesystem::path& path);

}  // namespace qb::common

/*
 * Checks, trims, repairs and measures UTF-8 with one strict decoder, which yields either a code
 * point and its length or the size of the ill-formed prefix. Callers step a byte offset forward by
 * that length; trimming also steps backward from the end. Malformed bytes stop a trim, fail the
 * validity check and become U+FFFD in the lossy conversion. `utf8_prefix` alone skips the decoder
 * and looks only at continuation bits. Returned views point into the caller's text and must not
 * outlive it.
 */
#include "common/text.h"

#include <algorithm>
#include <cstdint>
#include <optional>

namespace qb::common {
namespace {

struct Decoded {
  char32_t code_point;
  size_t length;
};

// Decodes the sequence at the start of `bytes`. On failure, returns the
// length of the maximal ill-formed prefix (at least 1) in `bad_length`.
std::optional<Decoded> decode_one(std::string_view bytes, size_t& bad_length) {
  auto byte = [&](size_t i) { return static_cast<uint8_t>(bytes[i]); };
  uint8_t lead = byte(0);
  if (lead < 0x80) return Decoded{lead, 1};

  size_t need;
  // Some lead bytes narrow the range of the second byte: the raised minimums after E0 and F0 bar
  // overlong forms, the lowered maximum after ED bars surrogates, and the one after F4 bars values
  // beyond U+10FFFF.
  uint8_t second_low = 0x80, second_high = 0xBF;
  char32_t value;
  if (lead >= 0xC2 && lead <= 0xDF) {
    need = 1, value = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    need = 2, value = lead & 0x0F;
    if (lead == 0xE0) second_low = 0xA0;
    if (lead == 0xED) second_high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    need = 3, value = lead & 0x07;
    if (lead == 0xF0) second_low = 0x90;
    if (lead == 0xF4) second_high = 0x8F;
  } else {
    bad_length = 1;
    return std::nullopt;
  }

  for (size_t i = 1; i <= need; ++i) {
    uint8_t low = i == 1 ? second_low : 0x80, high = i == 1 ? second_high : 0xBF;
    if (i >= bytes.size() || byte(i) < low || byte(i) > high) {
      // Bytes before `i` were a valid start and go as one unit, while byte `i` is read afresh: E2
      // 82 41 gives 2, and the 41 survives as "A".
      bad_length = i;
      return std::nullopt;
    }
    // Each step adds six bits: E2 82 AC goes from 0x2 to 0x82 to 0x20AC.
    value = (value << 6) | (byte(i) & 0x3F);
  }
  return Decoded{value, need + 1};
}

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// The whole code point that ends at `end` (exclusive), if the bytes there
// are well formed.
std::optional<Decoded> decode_last(std::string_view text, size_t end) {
  // `end` must be above 0. The search passes at most three continuation bytes, since no character
  // is longer than four bytes.
  size_t start = end - 1;
  while (start > 0 && end - start < 4 && (static_cast<uint8_t>(text[start]) & 0xC0) == 0x80) --start;
  size_t bad = 0;
  auto decoded = decode_one(text.substr(start, end - start), bad);
  // The length test rejects a stray tail: in 41 80 the "A" decodes, but it ends one byte before
  // `end`.
  if (!decoded || start + decoded->length != end) return std::nullopt;
  return decoded;
}

// The bytes the character at the start of `text` takes, a stray byte one.
size_t step_length(std::string_view text) { return std::max<size_t>(1, utf8_character_length(text)); }

}  // namespace

bool is_unicode_whitespace(char32_t c) {
  switch (c) {
    case 0x09: case 0x0A: case 0x0B: case 0x0C: case 0x0D: case 0x20:
    case 0x85: case 0xA0: case 0x1680: case 0x2028: case 0x2029:
    case 0x202F: case 0x205F: case 0x3000:
      return true;
    default:
      return c >= 0x2000 && c <= 0x200A;
  }
}

std::string_view trim_unicode_whitespace(std::string_view text) {
  size_t begin = 0;
  while (begin < text.size()) {
    size_t bad = 0;
    auto decoded = decode_one(text.substr(begin), bad);
    if (!decoded || !is_unicode_whitespace(decoded->code_point)) break;
    begin += decoded->length;
  }
  size_t end = text.size();
  while (end > begin) {
    auto last = decode_last(text, end);
    if (!last || !is_unicode_whitespace(last->code_point)) break;
    end -= last->length;
  }
  return text.substr(begin, end - begin);
}

bool is_valid_utf8(std::string_view bytes) {
  size_t i = 0;
  while (i < bytes.size()) {
    size_t bad = 0;
    auto decoded = decode_one(bytes.substr(i), bad);
    if (!decoded) return false;
    i += decoded->length;
  }
  return true;
}

std::string lossy_utf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  size_t i = 0;
  while (i < bytes.size()) {
    size_t bad = 0;
    if (auto decoded = decode_one(bytes.substr(i), bad)) {
      out.append(bytes.substr(i, decoded->length));
      i += decoded->length;
    } else {
      out.append(kReplacement);
      i += bad;
    }
  }
  return out;
}

size_t utf8_character_length(std::string_view text) {
  if (text.empty()) return 0;
  size_t bad = 0;
  auto decoded = decode_one(text, bad);
  return decoded ? decoded->length : 0;
}

size_t utf8_character_count(std::string_view text) {
  size_t count = 0;
  // A step of 0 on a stray byte would loop for ever, hence the minimum of one in `step_length`.
  for (size_t at = 0; at < text.size(); at += step_length(text.substr(at))) ++count;
  return count;
}

std::string_view utf8_leading_characters(std::string_view text, size_t characters) {
  size_t at = 0;
  for (size_t seen = 0; seen < characters && at < text.size(); ++seen) at += step_length(text.substr(at));
  return text.substr(0, at);
}

std::string_view utf8_prefix(std::string_view text, size_t max_bytes) {
  if (text.size() <= max_bytes) return text;
  // `text[cut]` is in range because the text is longer than `max_bytes`. It is the first byte left
  // out, so a continuation byte there means a split character: 61 E2 82 AC with a limit of 3 is
  // cut to 1 byte.
  size_t cut = max_bytes;
  while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
  return text.substr(0, cut);
}

std::string lossy_path_text(const std::filesystem::path& path) {
  return lossy_utf8(path.native());
}

}  // namespace qb::common

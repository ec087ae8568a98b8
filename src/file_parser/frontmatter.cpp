/*
 * Writes a text as a YAML double-quoted scalar in one pass over its bytes: the multi-byte
 * characters of a small table are matched first, then single bytes are escaped or copied. No raw
 * line break is left in the result, so a header edit can put it on one line with its key.
 */
#include "file_parser/frontmatter.h"

#include <algorithm>
#include <iterator>
#include <utility>

namespace qb::file_parser {

std::string yaml_double_quoted(std::string_view text) {
  static constexpr char kDigits[] = "0123456789abcdef";
  // Characters YAML reads as line breaks, and the byte-order mark.
  static constexpr std::pair<std::string_view, std::string_view> kEscaped[] = {
      {"\xC2\x85", "\\u0085"}, {"\xE2\x80\xA8", "\\u2028"}, {"\xE2\x80\xA9", "\\u2029"}, {"\xEF\xBB\xBF", "\\uFEFF"}};
  std::string quoted = "\"";
  for (size_t at = 0; at < text.size(); ++at) {
    auto escaped = std::find_if(std::begin(kEscaped), std::end(kEscaped),
                                [&](const auto& entry) { return text.substr(at).starts_with(entry.first); });
    if (escaped != std::end(kEscaped)) {
      quoted += escaped->second;
      // The loop adds the last step itself: a three-byte match moves `at` by 2 here.
      at += escaped->first.size() - 1;
      continue;
    }
    char c = text[at];
    auto byte = static_cast<unsigned char>(c);
    switch (c) {
      case '\\': quoted += "\\\\"; break;
      case '"': quoted += "\\\""; break;
      case '\n': quoted += "\\n"; break;
      case '\r': quoted += "\\r"; break;
      case '\t': quoted += "\\t"; break;
      default:
        // 0x1B becomes "\x1b". The unsigned `byte` keeps UTF-8 bytes from 0x80 up out of this
        // range.
        if (byte < 0x20 || byte == 0x7F) {
          quoted += "\\x";
          quoted += kDigits[byte >> 4];
          quoted += kDigits[byte & 0x0F];
        } else {
          quoted += c;
        }
    }
  }
  return quoted + "\"";
}

}  // namespace qb::file_parser

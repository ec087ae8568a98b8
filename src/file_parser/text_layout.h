// How a prompt file's text is laid out: normalisation and where the header
// sits. Internal to file_parser, shared by the reader and the edit writer.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace qb::file_parser {

inline constexpr std::string_view kOpening = "---\n";
inline constexpr std::string_view kClosing = "\n---\n";
inline constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// Leading U+FEFF characters dropped, then CR LF turned into LF.
std::string normalize(std::string_view raw);

struct HeaderLocation {
  std::string_view source;  // the YAML between the marker lines
  size_t body_offset;
};

std::optional<HeaderLocation> locate_header(std::string_view text);

}  // namespace qb::file_parser

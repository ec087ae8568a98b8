// The values of a prompt file's header and how a text is written as a YAML
// scalar: what the file format (file_parser.h) and the header edits
// (header_yaml.h) both build on.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace qb::file_parser {

// The values of a prompt file's header; a YAML null counts as absent.
struct Frontmatter {
  std::optional<std::string> title;
  std::optional<bool> is_favorite;

  bool operator==(const Frontmatter&) const = default;
};

// `text` as a YAML double-quoted scalar that reads back to exactly `text`:
// quotes, backslashes, control characters, DEL and the characters YAML
// takes as line breaks or a byte-order mark are escaped.
std::string yaml_double_quoted(std::string_view text);

}  // namespace qb::file_parser

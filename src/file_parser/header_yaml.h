// Reading and editing the YAML source of a prompt file's header.
//
// Internal to file_parser. Edits are made in the source text itself, so
// comments, quoting and key order stay exactly as the user wrote them, and
// every edit is read back before it is accepted.
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "file_parser/frontmatter.h"

namespace qb::file_parser {

enum class Problem {
  NotYaml,         // a syntax error, or more than one document
  NoDocument,      // blank, or comments only
  NotMapping,      // a scalar or a list
  UnreadableKeys,  // a non-scalar title, a non-boolean is_favorite, or either key twice
};

// The header values of `source`, or why it yields none.
std::expected<Frontmatter, Problem> read_values(std::string_view source);

// `source` with `is_favorite` set to `value` (replaced where it is, else
// added as the last key), or the display text of why it cannot be done.
std::expected<std::string, std::string> with_favorite(std::string_view source, bool value);

// `source` with `title` and `is_favorite` as `values` gives them (replaced
// where they are, else added; removed where `values` has none) and every
// other entry as it was, in its order; or the display text of why not. An
// entry that already holds its value is left exactly as written.
std::expected<std::string, std::string> with_values(std::string_view source, const Frontmatter& values);

}  // namespace qb::file_parser

// Turning what the user typed into an FTS5 expression.
#include <algorithm>

#include "cache_db/cache_db.h"
#include "cache_db/short_prefix.h"
#include "common/text.h"

namespace qb::cache_db {
namespace {

// White space and hyphens separate pieces. So does NUL: FTS5 reads its
// expression only up to the first NUL, which would cut a quoted term open.
bool is_separator(std::string_view character) {
  if (character == "-" || character == std::string_view("\0", 1)) return true;
  return common::trim_unicode_whitespace(character).empty();
}

void append_term(std::string& expression, std::string_view piece) {
  if (!expression.empty()) expression.push_back(' ');
  expression.push_back('"');
  for (char c : piece) {
    if (c == '"') expression.push_back('"');
    expression.push_back(c);
  }
  expression.append("\"*");
}

}  // namespace

std::vector<std::string_view> query_pieces(std::string_view query) {
  std::string_view text = common::trim_unicode_whitespace(common::utf8_prefix(query, kMostSearchBytes));
  std::vector<std::string_view> pieces;
  size_t piece_start = 0;
  size_t at = 0;
  while (at < text.size() && pieces.size() < kMostSearchTerms) {
    // A stray byte is a character of its own.
    size_t length = std::max<size_t>(1, common::utf8_character_length(text.substr(at)));
    if (is_separator(text.substr(at, length))) {
      if (at > piece_start) pieces.push_back(text.substr(piece_start, at - piece_start));
      piece_start = at + length;
    }
    at += length;
  }
  if (at > piece_start && pieces.size() < kMostSearchTerms) pieces.push_back(text.substr(piece_start, at - piece_start));
  return pieces;
}

std::string escape_fts5_query(std::string_view query) {
  std::string expression;
  for (std::string_view piece : query_pieces(query)) append_term(expression, piece);
  return expression;
}

}  // namespace qb::cache_db

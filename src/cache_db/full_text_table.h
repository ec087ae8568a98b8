// How the full-text table `file_fts` reads text: its tokenizer and the
// prefix lengths it indexes. The table's statement and the short prefixes'
// stored pages are both made from these, so a page is always stored under
// the key the table itself gives a query. Internal to cache_db.
#pragma once

#include <cstddef>
#include <string>

namespace qb::cache_db {

// Porter stemming over unicode61, as FTS5 names the tokenizer and its argument.
inline constexpr const char* kTokenizer = "porter";
inline constexpr const char* kTokenizerArguments[] = {"unicode61"};

// The table indexes the prefixes of 1 to this many characters, and the
// pages are stored for the queries that are one such prefix.
inline constexpr size_t kShortPrefixCharacters = 2;

// The CREATE VIRTUAL TABLE statement of `file_fts`.
inline std::string full_text_table_statement() {
  std::string tokenize = kTokenizer;
  for (const char* argument : kTokenizerArguments) tokenize += std::string(" ") + argument;
  std::string prefixes;
  for (size_t length = 1; length <= kShortPrefixCharacters; ++length)
    prefixes += (length > 1 ? " " : "") + std::to_string(length);
  return "CREATE VIRTUAL TABLE IF NOT EXISTS file_fts USING fts5(\n"
         "    title,\n"
         "    body,\n"
         "    tokenize='" + tokenize + "',\n"
         "    prefix='" + prefixes + "'\n"
         ")";
}

}  // namespace qb::cache_db

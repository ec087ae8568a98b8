// The short prefixes' side of a search: whether a query is one short
// prefix, and the page and total stored for it (short_prefix_pages.cpp).
// Internal to cache_db.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cache_db/cache_db.h"

namespace qb::cache_db {

// How many hits a stored page holds: the first page the search palette asks for.
inline constexpr int64_t kPrefixPageRows = 20;

// The pieces of what the user typed (`escape_fts5_query` quotes each one).
std::vector<std::string_view> query_pieces(std::string_view query);

// The stored pages' key for `query` when the full-text table reads it as
// one prefix of one or two characters: the query is one piece, and the
// table's tokenizer makes one token of it, which is the key.
std::optional<std::string> short_prefix_key(sqlite3* db, std::string_view query);

// The first `limit` rows (at most `kPrefixPageRows`) of the page stored for
// `key`, when it was built from the content as it is; none otherwise.
sql::Result<std::optional<std::vector<FileMetadata>>> stored_prefix_page(sql::Connection& connection,
                                                                         std::string_view key, int64_t limit);
// The total stored with that page, on the same condition.
sql::Result<std::optional<int64_t>> stored_prefix_total(sql::Connection& connection, std::string_view key);

}  // namespace qb::cache_db

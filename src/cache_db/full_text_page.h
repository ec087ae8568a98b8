// One page of full-text hits, in two steps: the page's rows are ranked
// first (bm25, titles weighing 5.0 and bodies 1.0, best first, equal scores
// by rowid), then only those rows get their highlighted title and body
// snippet. Highlighting every match before keeping a page of them would
// cost as much as the match count; this costs the ranking and a page.
// Internal to cache_db.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "cache_db/cache_db.h"

namespace qb::cache_db {

// One hit of a page: its place in the ranking (0 for the best of the page),
// its full-text rowid, and its row with the marked title, the snippet and
// the rank.
struct MarkedHit {
  int64_t position;
  int64_t rowid;
  FileMetadata row;
};

// `expression` is an FTS5 expression (`escape_fts5_query`); `limit` and
// `offset` are decimal texts, which SQLite reads as its LIMIT and OFFSET do
// (a negative limit: no limit). The hits in rank order; a full-text row
// without its metadata row is left out, its position unused.
sql::Result<std::vector<MarkedHit>> marked_hits(sql::Connection& connection, std::string_view expression,
                                                std::string_view limit, std::string_view offset);

// The rows of `marked_hits`; every row has its `rank`.
sql::Result<std::vector<FileMetadata>> full_text_page(sql::Connection& connection, std::string_view expression,
                                                      std::string_view limit, std::string_view offset);

}  // namespace qb::cache_db

// One page of full-text hits, in two steps: the page's rows are ranked
// first (bm25, titles weighing 5.0 and bodies 1.0, best first, equal scores
// by rowid), then only those rows get their highlighted title and body
// snippet. Highlighting every match before keeping a page of them would
// cost as much as the match count; this costs the ranking and a page.
// Internal to cache_db.
#pragma once

#include <string_view>
#include <vector>

#include "cache_db/cache_db.h"

namespace qb::cache_db {

// `expression` is an FTS5 expression (`escape_fts5_query`); `limit` and
// `offset` are decimal texts, which SQLite reads as its LIMIT and OFFSET do
// (a negative limit: no limit). Every row has its `rank`.
sql::Result<std::vector<FileMetadata>> full_text_page(sql::Connection& connection, std::string_view expression,
                                                      std::string_view limit, std::string_view offset);

}  // namespace qb::cache_db

// The statements behind `CacheDatabase::search_files` and
// `get_search_result_count`, shared with the benchmark that runs them bare.
// Internal to cache_db.
#pragma once

#include <string_view>

namespace qb::cache {

// ?1 expression, ?2 limit, ?3 offset, ?4 snippet tokens.
constexpr std::string_view kFullTextPage = R"(SELECT fm.file_path,
        highlight(file_fts, 0, '<mark>', '</mark>') AS highlighted_title,
        snippet(file_fts, 1, '<mark>', '</mark>', '...', ?4) AS body_snippet,
        fm.file_hash, fm.created_at, fm.modified_at, fm.last_used_at, fm.is_favorite,
        fm.usage_count, bm25(file_fts, 5.0, 1.0) AS rank
 FROM file_fts fts
 JOIN file_metadata fm ON fm.rowid = fts.rowid
 WHERE file_fts MATCH ?1
 ORDER BY rank ASC
 LIMIT ?2 OFFSET ?3)";

// ?1 limit, ?2 offset.
constexpr std::string_view kBrowsePage = R"(SELECT file_path, title, body_preview, file_hash, created_at, modified_at,
                        last_used_at, is_favorite, usage_count
                 FROM file_metadata
                 ORDER BY is_favorite DESC, title COLLATE NOCASE
                 LIMIT ?1 OFFSET ?2)";

// ?1 expression.
constexpr std::string_view kFullTextCount = "SELECT COUNT(*) FROM file_fts WHERE file_fts MATCH ?1";

}  // namespace qb::cache

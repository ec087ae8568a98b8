// The browse and count statements behind `CacheDatabase::search_files` and
// `get_search_result_count`, shared with the benchmark.
// Internal to cache_db.
#pragma once

#include <string_view>

namespace qb::cache_db {

// ?1 limit, ?2 offset.
constexpr std::string_view kBrowsePage = R"(SELECT file_path, title, body_preview, file_hash, created_at, modified_at,
                        last_used_at, is_favorite, usage_count
                 FROM file_metadata
                 ORDER BY is_favorite DESC, title COLLATE NOCASE
                 LIMIT ?1 OFFSET ?2)";

// ?1 expression.
constexpr std::string_view kFullTextCount = "SELECT COUNT(*) FROM file_fts WHERE file_fts MATCH ?1";

}  // namespace qb::cache_db

// The full-text statements as first written, run bare: the reference the
// search's results are checked against, and the benchmark's yardstick.
#pragma once

#include <string_view>

namespace qb::test {

// The full-text table as first laid out, without prefix indexes.
constexpr std::string_view kReferenceFullTextTable =
    "CREATE VIRTUAL TABLE file_fts USING fts5(title, body, tokenize='porter unicode61')";

// One page in one statement: every match is highlighted before the page is
// kept. ?1 expression, ?2 limit, ?3 offset, ?4 snippet tokens.
constexpr std::string_view kReferencePage = R"(SELECT fm.file_path,
        highlight(file_fts, 0, '<mark>', '</mark>') AS highlighted_title,
        snippet(file_fts, 1, '<mark>', '</mark>', '...', ?4) AS body_snippet,
        fm.file_hash, fm.created_at, fm.modified_at, fm.last_used_at, fm.is_favorite,
        fm.usage_count, bm25(file_fts, 5.0, 1.0) AS rank
 FROM file_fts fts
 JOIN file_metadata fm ON fm.rowid = fts.rowid
 WHERE file_fts MATCH ?1
 ORDER BY rank ASC
 LIMIT ?2 OFFSET ?3)";

// ?1 expression.
constexpr std::string_view kReferenceCount = "SELECT COUNT(*) FROM file_fts WHERE file_fts MATCH ?1";

}  // namespace qb::test

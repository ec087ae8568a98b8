/*
 * Turns an FTS5 expression into one page of result rows with marked titles, snippets and scores. A
 * first statement ranks the matches and keeps the page's rowids and scores; a second one takes
 * those rowids as a JSON array and fetches the marked text and metadata, in no promised order. A
 * map from rowid to fetched row then joins the two, and walking the ranked list restores the
 * order. A failure in either statement ends the call with its error, and an empty ranking skips
 * the second statement.
 */
#include "cache_db/full_text_page.h"

#include <unordered_map>

namespace qb::cache_db {
namespace {

// ?1 expression, ?2 limit, ?3 offset.
constexpr std::string_view kRankPage = R"(SELECT rowid, bm25(file_fts, 5.0, 1.0) AS rank
 FROM file_fts
 WHERE file_fts MATCH ?1
 ORDER BY rank ASC, rowid ASC
 LIMIT ?2 OFFSET ?3)";

// ?1 expression, ?2 the page's rowids as a JSON array. The unary plus keeps
// the rowid test out of the full-text table's own search (which would run
// the whole expression again for each rowid); the CROSS JOIN keeps the
// metadata lookups behind it.
constexpr std::string_view kMarkPage = R"(SELECT fm.file_path,
        highlight(file_fts, 0, '<mark>', '</mark>'),
        snippet(file_fts, 1, '<mark>', '</mark>', '...', 64),
        fm.file_hash, fm.created_at, fm.modified_at, fm.last_used_at, fm.is_favorite,
        fm.usage_count, fts.rowid
 FROM file_fts fts
 CROSS JOIN file_metadata fm ON fm.rowid = fts.rowid
 WHERE file_fts MATCH ?1 AND +fts.rowid IN (SELECT value FROM json_each(?2)))";

struct Ranked {
  int64_t rowid;
  double rank;
};

struct Marked {
  int64_t rowid;
  FileMetadata row;
};

}  // namespace

sql::Result<std::vector<MarkedHit>> marked_hits(sql::Connection& connection, std::string_view expression,
                                                std::string_view limit, std::string_view offset) {
  auto rank = connection.prepare(kRankPage);
  if (!rank) return std::unexpected(rank.error());
  if (auto bound = rank->bind_all(expression, limit, offset); !bound) return std::unexpected(bound.error());
  auto ranked = rank->collect([](const sql::Row& row) -> sql::Result<Ranked> {
    auto rowid = row.int64(0);
    if (!rowid) return std::unexpected(rowid.error());
    auto score = row.real(1);
    if (!score) return std::unexpected(score.error());
    return Ranked{*rowid, *score};
  });
  if (!ranked) return std::unexpected(ranked.error());
  if (ranked->empty()) return std::vector<MarkedHit>();

  // For rowids 7 and 12 this builds [7,12]; a size above 1 means something already follows the
  // bracket, so a comma is due.
  std::string rowids = "[";
  for (const Ranked& hit : *ranked) rowids += (rowids.size() > 1 ? "," : "") + std::to_string(hit.rowid);
  rowids += "]";
  auto mark = connection.prepare(kMarkPage);
  if (!mark) return std::unexpected(mark.error());
  if (auto bound = mark->bind_all(expression, rowids); !bound) return std::unexpected(bound.error());
  auto marked = mark->collect([](const sql::Row& row) -> sql::Result<Marked> {
    auto metadata = file_metadata_from_row(row);
    if (!metadata) return std::unexpected(metadata.error());
    auto rowid = row.int64(9);
    if (!rowid) return std::unexpected(rowid.error());
    return Marked{*rowid, std::move(*metadata)};
  });
  if (!marked) return std::unexpected(marked.error());

  // The map points into `marked`, which must not grow or move while the pointers are in use.
  std::unordered_map<int64_t, FileMetadata*> by_rowid;
  for (Marked& hit : *marked) by_rowid[hit.rowid] = &hit.row;
  std::vector<MarkedHit> hits;
  hits.reserve(ranked->size());
  for (size_t position = 0; position < ranked->size(); ++position) {
    const Ranked& hit = (*ranked)[position];
    auto found = by_rowid.find(hit.rowid);
    if (found == by_rowid.end()) continue;  // a full-text row without its metadata row
    // The position is the index in the ranking, not in `hits`: if the second of three ranked rows
    // has no metadata, the hits carry positions 0 and 2. Each rowid is ranked once, so its row can
    // be moved out.
    hits.push_back({static_cast<int64_t>(position), hit.rowid, std::move(*found->second)});
    // The marking statement selects no score, so the rank comes from the first step.
    hits.back().row.rank = hit.rank;
  }
  return hits;
}

sql::Result<std::vector<FileMetadata>> full_text_page(sql::Connection& connection, std::string_view expression,
                                                      std::string_view limit, std::string_view offset) {
  auto hits = marked_hits(connection, expression, limit, offset);
  if (!hits) return std::unexpected(hits.error());
  std::vector<FileMetadata> page;
  page.reserve(hits->size());
  for (MarkedHit& hit : *hits) page.push_back(std::move(hit.row));
  return page;
}

}  // namespace qb::cache_db

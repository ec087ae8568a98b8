// Full-text search and browsing over the search cache.
#include "cache_db/cache_db.h"
#include "cache_db/full_text_page.h"
#include "cache_db/search_statements.h"
#include "cache_db/short_prefix.h"
#include "cache_db/stop_when_requested.h"

namespace qb::cache_db {
namespace {

// The page length of a full-text search without a limit; browsing without one returns every row
// instead.
constexpr int64_t kDefaultHitLimit = 20;
constexpr int64_t kAllRows = INT64_MAX;
static_assert(kPrefixPageRows >= kDefaultHitLimit, "a stored page holds a default page");

// Whether a stored page can hold the page asked for: a first page, no longer than it.
bool within_stored_page(std::optional<int64_t> limit, std::optional<int64_t> offset) {
  // A missing offset counts as 0 and a missing limit as 20. Limit 20 at offset 0 fits, 21 or any
  // other offset does not; zero and negative limits go to the full-text table, where a negative
  // one means no limit.
  return offset.value_or(0) == 0 && limit.value_or(kDefaultHitLimit) > 0 &&
         limit.value_or(kDefaultHitLimit) <= kPrefixPageRows;
}

}  // namespace

sql::Result<std::vector<FileMetadata>> CacheDatabase::search_files(std::string_view query, std::optional<int64_t> limit,
                                                                   std::optional<int64_t> offset,
                                                                   std::stop_token stop) {
  StopWhenRequested stopper(connection_.raw(), std::move(stop));
  std::string expression = escape_fts5_query(query);
  // Input of nothing but separators gives an empty expression and lists files instead of matching
  // text.
  if (expression.empty()) {
    auto statement = connection_.prepare(kBrowsePage);
    if (!statement) return std::unexpected(statement.error());
    if (auto bound = statement->bind_all(limit.value_or(kAllRows), offset.value_or(0)); !bound)
      return std::unexpected(bound.error());
    return statement->collect(file_metadata_from_row);
  }
  if (within_stored_page(limit, offset)) {
    // No key and no current page both fall through to the full-text table; only an error ends the
    // search here.
    if (auto key = short_prefix_key(connection_.raw(), query)) {
      auto stored = stored_prefix_page(connection_, *key, limit.value_or(kDefaultHitLimit));
      if (!stored) return std::unexpected(stored.error());
      if (*stored) return std::move(**stored);
    }
  }
  // The page bounds go in as decimal text; SQLite turns them into integers.
  return full_text_page(connection_, expression, std::to_string(limit.value_or(kDefaultHitLimit)),
                               std::to_string(offset.value_or(0)));
}

sql::Result<int64_t> CacheDatabase::get_search_result_count(std::string_view query, std::stop_token stop) {
  StopWhenRequested stopper(connection_.raw(), std::move(stop));
  std::string expression = escape_fts5_query(query);
  if (expression.empty()) return get_file_count();
  // The stored total counts all matches, not the page's rows, so it needs no check of limit or
  // offset.
  if (auto key = short_prefix_key(connection_.raw(), query)) {
    auto stored = stored_prefix_total(connection_, *key);
    if (!stored) return std::unexpected(stored.error());
    if (*stored) return **stored;
  }
  return connection_.query_row(kFullTextCount, [](const sql::Row& row) { return row.int64(0); }, expression);
}

}  // namespace qb::cache_db

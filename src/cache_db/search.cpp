// Full-text search and browsing over the search cache.
#include "cache_db/cache_db.h"
#include "cache_db/full_text_page.h"
#include "cache_db/search_statements.h"

namespace qb::cache_db {
namespace {

constexpr int64_t kDefaultHitLimit = 20;
constexpr int64_t kAllRows = INT64_MAX;
// How many virtual-machine steps run between two looks at the stop token:
// a few microseconds of work.
constexpr int kStepsBetweenStopChecks = 1000;

// While it lives, the connection's statements end with SQLITE_INTERRUPT once
// `stop` is requested. The handler belongs to the connection, and the cache
// is used by one thread at a time, so it touches only this search.
class StopWhenRequested {
 public:
  StopWhenRequested(sqlite3* db, std::stop_token stop) : db_(db), stop_(std::move(stop)) {
    if (stop_.stop_possible()) sqlite3_progress_handler(db_, kStepsBetweenStopChecks, &stop_requested, this);
  }
  ~StopWhenRequested() {
    if (stop_.stop_possible()) sqlite3_progress_handler(db_, 0, nullptr, nullptr);
  }
  StopWhenRequested(const StopWhenRequested&) = delete;
  StopWhenRequested& operator=(const StopWhenRequested&) = delete;

 private:
  static int stop_requested(void* self) { return static_cast<StopWhenRequested*>(self)->stop_.stop_requested(); }
  sqlite3* db_;
  std::stop_token stop_;
};

}  // namespace

sql::Result<std::vector<FileMetadata>> CacheDatabase::search_files(std::string_view query, std::optional<int64_t> limit,
                                                                   std::optional<int64_t> offset,
                                                                   std::stop_token stop) {
  StopWhenRequested stopper(connection_.raw(), std::move(stop));
  std::string expression = escape_fts5_query(query);
  if (expression.empty()) {
    auto statement = connection_.prepare(kBrowsePage);
    if (!statement) return std::unexpected(statement.error());
    if (auto bound = statement->bind_all(limit.value_or(kAllRows), offset.value_or(0)); !bound)
      return std::unexpected(bound.error());
    return statement->collect(file_metadata_from_row);
  }
  // The page bounds go in as decimal text; SQLite turns them into integers.
  return full_text_page(connection_, expression, std::to_string(limit.value_or(kDefaultHitLimit)),
                               std::to_string(offset.value_or(0)));
}

sql::Result<int64_t> CacheDatabase::get_search_result_count(std::string_view query, std::stop_token stop) {
  StopWhenRequested stopper(connection_.raw(), std::move(stop));
  std::string expression = escape_fts5_query(query);
  if (expression.empty()) return get_file_count();
  return connection_.query_row(kFullTextCount, [](const sql::Row& row) { return row.int64(0); }, expression);
}

}  // namespace qb::cache_db

// Full-text search and browsing over the search cache.
#include "cache_db/full_text_page.h"
#include "vault_manager/search_statements.h"
#include "vault_manager/vault_inner.h"

namespace qb {
namespace {

// Applies to full-text hits alone. Browsing without a limit falls back to `kAllRows`, so an unset
// `limit` means at most 20 rows in one mode and the whole list in the other.
constexpr int64_t kDefaultHitLimit = 20;
constexpr int64_t kAllRows = INT64_MAX;

}  // namespace

std::expected<std::vector<FileMetadata>, VaultError> VaultManager::search_files(const std::string& query,
                                                                                std::optional<int64_t> limit,
                                                                                std::optional<int64_t> offset) const {
  // Held until the rows are collected, because `connection` is a reference into the cache, which
  // must not be replaced or closed meanwhile.
  std::lock_guard lock(inner_->cache_mutex);
  if (!inner_->cache) return std::unexpected(VaultError::no_vault_configured());
  sql::Connection& connection = inner_->cache->connection();
  std::string expression = escape_fts5_query(query);

  sql::Result<std::vector<FileMetadata>> rows;
  // A query that escapes to nothing leaves no expression to match, so it lists the files page by
  // page instead of searching.
  if (expression.empty()) {
    auto statement = connection.prepare(vault::kBrowsePage);
    if (!statement) return std::unexpected(VaultError::from(statement.error()));
    if (auto bound = statement->bind_all(limit.value_or(kAllRows), offset.value_or(0)); !bound)
      return std::unexpected(VaultError::from(bound.error()));
    rows = statement->collect(file_metadata_from_row);
  } else {
    // The page bounds go in as decimal text; SQLite turns them into integers.
    rows = cache::full_text_page(connection, expression, std::to_string(limit.value_or(kDefaultHitLimit)),
                                 std::to_string(offset.value_or(0)));
  }
  if (!rows) return std::unexpected(VaultError::from(rows.error()));
  return std::move(*rows);
}

std::expected<int64_t, VaultError> VaultManager::get_search_result_count(const std::string& query) const {
  std::lock_guard lock(inner_->cache_mutex);
  if (!inner_->cache) return std::unexpected(VaultError::no_vault_configured());
  std::string expression = escape_fts5_query(query);
  // Takes the same branch as `search_files`, so the total belongs to the list being shown. Limit
  // and offset play no part: 45 hits count as 45 even when a page holds 20.
  auto count = expression.empty()
                   ? inner_->cache->get_file_count()
                   : inner_->cache->connection().query_row(vault::kFullTextCount,
                                                           [](const sql::Row& row) { return row.int64(0); },
                                                           expression);
  if (!count) return std::unexpected(VaultError::from(count.error()));
  return *count;
}

}  // namespace qb

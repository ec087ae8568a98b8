// Full-text search and browsing over the search cache.
#include "vault_manager/search_statements.h"
#include "vault_manager/vault_inner.h"

namespace qb {
namespace {

constexpr int64_t kDefaultHitLimit = 20;
constexpr int64_t kAllRows = INT64_MAX;

sql::Result<FileMetadata> full_text_hit(const sql::Row& row) {
  auto hit = file_metadata_from_row(row);
  if (!hit) return hit;
  auto rank = row.real(9);
  if (!rank) return std::unexpected(rank.error());
  hit->rank = *rank;
  return hit;
}

}  // namespace

std::expected<std::vector<FileMetadata>, VaultError> VaultManager::search_files(const std::string& query,
                                                                                std::optional<int64_t> limit,
                                                                                std::optional<int64_t> offset) const {
  std::lock_guard lock(inner_->cache_mutex);
  if (!inner_->cache) return std::unexpected(VaultError::no_vault_configured());
  sql::Connection& connection = inner_->cache->connection();
  std::string expression = escape_fts5_query(query);

  sql::Result<std::vector<FileMetadata>> rows;
  if (expression.empty()) {
    auto statement = connection.prepare(vault::kBrowsePage);
    if (!statement) return std::unexpected(VaultError::from(statement.error()));
    if (auto bound = statement->bind_all(limit.value_or(kAllRows), offset.value_or(0)); !bound)
      return std::unexpected(VaultError::from(bound.error()));
    rows = statement->collect(file_metadata_from_row);
  } else {
    auto statement = connection.prepare(vault::kFullTextPage);
    if (!statement) return std::unexpected(VaultError::from(statement.error()));
    // The page bounds go in as decimal text; SQLite turns them into integers.
    if (auto bound = statement->bind_all(expression, std::to_string(limit.value_or(kDefaultHitLimit)),
                                         std::to_string(offset.value_or(0)), "64");
        !bound)
      return std::unexpected(VaultError::from(bound.error()));
    rows = statement->collect(full_text_hit);
  }
  if (!rows) return std::unexpected(VaultError::from(rows.error()));
  return std::move(*rows);
}

std::expected<int64_t, VaultError> VaultManager::get_search_result_count(const std::string& query) const {
  std::lock_guard lock(inner_->cache_mutex);
  if (!inner_->cache) return std::unexpected(VaultError::no_vault_configured());
  std::string expression = escape_fts5_query(query);
  auto count = expression.empty()
                   ? inner_->cache->get_file_count()
                   : inner_->cache->connection().query_row(vault::kFullTextCount,
                                                           [](const sql::Row& row) { return row.int64(0); },
                                                           expression);
  if (!count) return std::unexpected(VaultError::from(count.error()));
  return *count;
}

}  // namespace qb

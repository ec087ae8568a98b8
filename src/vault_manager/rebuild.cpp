// Rebuilding a damaged search cache from the prompt files.
#include <cerrno>
#include <cstdio>
#include <map>

#include "common/freed_memory.h"
#include "common/os_error.h"
#include "vault_manager/vault_inner.h"

namespace qb::vault_manager {
namespace {

struct Salvaged {
  bool is_favorite;
  int32_t usage_count;
};

// The favourites and usage counts that can still be read from the damaged
// file; whatever cannot be read is left out.
std::map<std::string, Salvaged> extract_metadata_from_corrupted_db(const std::filesystem::path& cache_path) {
  std::map<std::string, Salvaged> salvaged;
  // The file itself is no link (opening the cache moved any aside); the
  // folders above the vault may be.
  auto connection = sql::Connection::open(cache_path, sql::OpenMode::ReadWrite, sql::Links::Follow);
  if (!connection) return salvaged;
  auto statement = connection->prepare(
      "SELECT file_path, is_favorite, usage_count FROM file_metadata WHERE is_favorite = 1 OR usage_count > 0");
  if (!statement) return salvaged;
  while (true) {
    auto more = statement->step();
    if (!more || !*more) break;
    sql::Row row = statement->row();
    auto path = row.text(0);
    auto favorite = row.int64(1);
    auto usage = row.int64(2);
    if (!path || !favorite || !usage || *usage < INT32_MIN || *usage > INT32_MAX) continue;
    salvaged[*path] = {*favorite != 0, static_cast<int32_t>(*usage)};
  }
  return salvaged;
}

// Moves the damaged file aside as cache.db.corrupted, replacing an older one.
std::expected<void, VaultError> back_up(const std::filesystem::path& cache_path) {
  std::filesystem::path backup = cache_path;
  backup.replace_extension("db.corrupted");
  if (::rename(cache_path.c_str(), backup.c_str()) != 0)
    return std::unexpected(VaultError::with_text(
        VaultError::Kind::CacheDatabaseError, "Failed to backup corrupted database: " + common::os_error_text(errno)));
  return {};
}

}  // namespace

std::expected<void, VaultError> rebuild_cache_from_vault(const std::filesystem::path& folder,
                                                         const std::filesystem::path& cache_path) {
  const common::ReturnFreedMemoryOnExit once_done;  // what the parsers and the batch held for a whole vault
  auto salvaged = extract_metadata_from_corrupted_db(cache_path);
  std::error_code error;
  if (std::filesystem::exists(std::filesystem::symlink_status(cache_path, error)))
    if (auto moved = back_up(cache_path); !moved) return moved;

  auto cache = cache_db::CacheDatabase::open(cache_path);
  if (!cache) return std::unexpected(VaultError::from(cache.error()));

  auto files = walk_markdown(folder, WalkMode::Rebuild);
  if (!files) return std::unexpected(files.error());
  auto writer = cache->begin_batch();
  if (!writer) return std::unexpected(VaultError::from(writer.error()));
  auto written =
      write_prompt_files(*writer, folder, *files, [](const std::filesystem::path&, const file_parser::ParseError&) {});
  if (!written) return std::unexpected(VaultError::from(written.error()));
  if (auto committed = writer->commit(); !committed) return std::unexpected(VaultError::from(committed.error()));

  for (const auto& [key, value] : salvaged) {
    auto row = cache->get_file_metadata(key);
    if (!row) return std::unexpected(VaultError::from(row.error()));
    if (!*row) continue;
    if (value.is_favorite && !(*row)->is_favorite)
      if (auto toggled = toggle_favorite(*cache, folder, key); !toggled) return std::unexpected(toggled.error());
    if (value.usage_count > 0)
      if (auto restored = cache->restore_usage_count(key, value.usage_count); !restored)
        return std::unexpected(VaultError::from(restored.error()));
  }
  return {};
}

}  // namespace qb::vault_manager

#include "migration/migration_record.h"

#include "common/text.h"
#include "migration/file_io.h"

namespace qb::migration {
namespace {

using json = nlohmann::json;

constexpr std::string_view kRecordName = ".migrated_files.json";

sql::Error unreadable_record(const std::filesystem::path& path, std::string_view cause) {
  return sql::Error::wrapped("Cannot read the record of migrated files " + common::lossy_path_text(path) + ": " +
                             std::string(cause));
}

bool has_text(const json& object, const char* key) {
  return object.is_object() && object.contains(key) && object[key].is_string();
}

}  // namespace

sql::Result<std::string> vault_key(const std::filesystem::path& vault_dir) {
  std::error_code ec;
  auto canonical = std::filesystem::canonical(vault_dir, ec);
  if (ec) return std::unexpected(file_error(ec));
  return common::lossy_path_text(canonical);
}

sql::Result<std::vector<VaultFiles>> load_migration_record(const std::filesystem::path& config_dir) {
  auto path = config_dir / kRecordName;
  std::error_code ec;
  if (!std::filesystem::exists(path, ec) && !ec) return std::vector<VaultFiles>{};
  auto text = read_whole_file(path);
  if (!text) return std::unexpected(text.error());
  json parsed = json::parse(*text, nullptr, /*allow_exceptions=*/false);
  if (!parsed.is_array()) return std::unexpected(unreadable_record(path, "not a JSON array"));
  std::vector<VaultFiles> record;
  for (const auto& vault : parsed) {
    if (!has_text(vault, "vault") || !vault.contains("files") || !vault["files"].is_array())
      return std::unexpected(unreadable_record(path, "unexpected entry " + vault.dump()));
    VaultFiles entry{vault["vault"].get<std::string>(), {}};
    for (const auto& file : vault["files"]) {
      if (!has_text(file, "name") || !has_text(file, "sha256"))
        return std::unexpected(unreadable_record(path, "unexpected entry " + file.dump()));
      entry.files.push_back({file["name"].get<std::string>(), file["sha256"].get<std::string>()});
    }
    record.push_back(std::move(entry));
  }
  return record;
}

sql::Result<void> save_migration_record(const std::filesystem::path& config_dir,
                                        const std::vector<VaultFiles>& record) {
  auto path = config_dir / kRecordName;
  if (record.empty()) {
    std::error_code ec;
    std::filesystem::remove(path, ec);
    if (ec) return std::unexpected(file_error(ec));
    return {};
  }
  json vaults = json::array();
  for (const auto& vault : record) {
    json files = json::array();
    for (const auto& file : vault.files) files.push_back({{"name", file.name}, {"sha256", file.content_hash}});
    vaults.push_back({{"vault", vault.vault}, {"files", std::move(files)}});
  }
  // Titles may hold bytes that are not UTF-8; such a name is recorded lossily
  // and so never matches a file to delete.
  return write_whole_file(path, vaults.dump(2, ' ', false, json::error_handler_t::replace));
}

}  // namespace qb::migration

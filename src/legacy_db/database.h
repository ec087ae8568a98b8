// The legacy prompt database "quillbeacon.db": prompts kept as rows of one
// table, from before prompts lived as files in a vault.
//
// The shared state lists it and changes it, the migration exports it and the
// command layer counts it. Opening creates an empty database when the file is
// missing. Every operation runs under the object's one mutex, so a change and
// its re-read are never separated by another operation on the same object;
// other `Database` objects on the same file are ordered by SQLite's locks.
#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sql/sql.h"

namespace qb::legacy_db {

struct Prompt {
  std::string id;  // lower-case hyphenated version-4 UUID for new rows
  std::string title;
  std::string body;
  bool is_favorite = false;
  int64_t usage_count = 0;
  int64_t created_at = 0;   // seconds since the Unix epoch
  int64_t modified_at = 0;  // seconds since the Unix epoch
  std::optional<int64_t> last_used_at;

  bool operator==(const Prompt&) const = default;
};

// The eight members as JSON keys, in member order; `last_used_at` may be null.
void to_json(nlohmann::ordered_json& json, const Prompt& prompt);

class Database {
 public:
  // Opens (or creates) the file and makes sure the table and its index exist.
  static sql::Result<Database> open(const std::filesystem::path& path);

  Database(Database&&) noexcept;
  Database& operator=(Database&&) noexcept;
  ~Database();

  // The operations that change a row return it as re-read afterwards, so a
  // damaged row fails them although the change was made.

  // A new prompt: not a favourite, never used, created and modified now.
  sql::Result<Prompt> create_prompt(std::string_view title, std::string_view body);
  // Fails with "Query returned no rows" for an unknown id.
  sql::Result<Prompt> get_prompt(std::string_view id);
  // Favourites first, then by title with ASCII letters folded. A row that
  // cannot be read fails the whole list.
  sql::Result<std::vector<Prompt>> list_prompts();
  // Sets title, body and the modification time.
  sql::Result<Prompt> update_prompt(std::string_view id, std::string_view title, std::string_view body);
  // Deleting an unknown id succeeds.
  sql::Result<void> delete_prompt(std::string_view id);
  sql::Result<Prompt> toggle_favorite(std::string_view id);
  // One more use, last used now.
  sql::Result<Prompt> increment_usage(std::string_view id);
  sql::Result<int64_t> count_prompts();

 private:
  struct Locked;
  explicit Database(std::unique_ptr<Locked> locked);
  std::unique_ptr<Locked> locked_;
};

}  // namespace qb::legacy_db

/*
 * Stores prompts as rows of one SQLite table and hands them out as `Prompt` values. The connection
 * and the mutex guarding it sit together in one heap object, and each operation takes the mutex
 * before it touches the connection. Operations that return a changed row run their statement and
 * then read the row again under the same lock. Both selects list the columns in the order in which
 * `read_prompt` fetches them by index, so the three must change together.
 */
#include "legacy_db/database.h"

#include <mutex>

#include "common/clock.h"
#include "common/uuid.h"

namespace qb::legacy_db {
namespace {

// An existing table is left as it is, so a column added here would not appear in files created
// earlier. A NULL `last_used_at` stands for a prompt never used.
constexpr std::string_view kCreateTable = R"(CREATE TABLE IF NOT EXISTS prompts (
                id TEXT PRIMARY KEY,
                title TEXT NOT NULL,
                body TEXT NOT NULL,
                is_favorite INTEGER NOT NULL DEFAULT 0,
                usage_count INTEGER NOT NULL DEFAULT 0,
                created_at INTEGER NOT NULL,
                modified_at INTEGER NOT NULL,
                last_used_at INTEGER
            ))";

// Has the same columns, directions and collation as the ORDER BY of `kSelectAll`, which lets
// SQLite read the list in order without sorting; change both together.
constexpr std::string_view kCreateIndex = R"(CREATE INDEX IF NOT EXISTS idx_prompts_favorite_title
             ON prompts(is_favorite DESC, title COLLATE NOCASE))";

// The placeholders are filled by position from the arguments in `create_prompt`.
constexpr std::string_view kInsert =
    R"(INSERT INTO prompts (id, title, body, is_favorite, usage_count, created_at, modified_at, last_used_at)
             VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8))";

constexpr std::string_view kSelectById =
    R"(SELECT id, title, body, is_favorite, usage_count, created_at, modified_at, last_used_at
             FROM prompts WHERE id = ?1)";

// A favourite "zeta" comes before an ordinary "Alpha"; titles that differ only in ASCII case have
// no fixed order between them.
constexpr std::string_view kSelectAll =
    R"(SELECT id, title, body, is_favorite, usage_count, created_at, modified_at, last_used_at
             FROM prompts
             ORDER BY is_favorite DESC, title COLLATE NOCASE)";

// Stops at the first column that cannot be read and returns its error, so a half-filled prompt
// never gets out.
sql::Result<Prompt> read_prompt(const sql::Row& row) {
  Prompt prompt;
  auto id = row.text(0);
  if (!id) return std::unexpected(id.error());
  prompt.id = std::move(*id);
  auto title = row.text(1);
  if (!title) return std::unexpected(title.error());
  prompt.title = std::move(*title);
  auto body = row.text(2);
  if (!body) return std::unexpected(body.error());
  prompt.body = std::move(*body);
  auto favorite = row.int64(3);
  if (!favorite) return std::unexpected(favorite.error());
  prompt.is_favorite = *favorite != 0;
  // Columns 4 to 6 are plain integers, each written straight into its member through the pointer
  // paired with its index.
  for (auto [index, member] : {std::pair{4, &prompt.usage_count}, std::pair{5, &prompt.created_at},
                               std::pair{6, &prompt.modified_at}}) {
    auto value = row.int64(index);
    if (!value) return std::unexpected(value.error());
    *member = *value;
  }
  auto last_used = row.optional_int64(7);
  if (!last_used) return std::unexpected(last_used.error());
  prompt.last_used_at = *last_used;
  return prompt;
}

// The read by id; the caller holds the database's mutex.
sql::Result<Prompt> get_prompt_locked(sql::Connection& connection, std::string_view id) {
  return connection.query_row(kSelectById, read_prompt, id);
}

// Runs one changing statement, then re-reads the row; the caller holds the mutex.
template <class... Args>
sql::Result<Prompt> change_and_reread(sql::Connection& connection, std::string_view statement,
                                      std::string_view id, const Args&... args) {
  // An UPDATE that matches no row is no error in SQL, so an unknown id is only noticed by the read
  // that follows.
  if (auto changed = connection.execute(statement, args...); !changed) return std::unexpected(changed.error());
  return get_prompt_locked(connection, id);
}

}  // namespace

void to_json(nlohmann::ordered_json& json, const Prompt& prompt) {
  // Starts from an empty object; `ordered_json` keeps the keys in the order they are added below.
  json = nlohmann::ordered_json::object();
  json["id"] = prompt.id;
  json["title"] = prompt.title;
  json["body"] = prompt.body;
  json["is_favorite"] = prompt.is_favorite;
  json["usage_count"] = prompt.usage_count;
  json["created_at"] = prompt.created_at;
  json["modified_at"] = prompt.modified_at;
  json["last_used_at"] = prompt.last_used_at ? nlohmann::ordered_json(*prompt.last_used_at) : nullptr;
}

// A mutex cannot be moved, so it lives on the heap with its connection, and moving a `Database`
// only hands over the pointer. A moved-from `Database` holds null and must not be used for any
// operation.
struct Database::Locked {
  explicit Locked(sql::Connection connection) : connection(std::move(connection)) {}
  std::mutex mutex;
  sql::Connection connection;
};

Database::Database(std::unique_ptr<Locked> locked) : locked_(std::move(locked)) {}
// The moves and the destructor are defined here because `unique_ptr` needs the complete `Locked`
// to delete it, and the header only declares that type.
Database::Database(Database&&) noexcept = default;
Database& Database::operator=(Database&&) noexcept = default;
Database::~Database() = default;

sql::Result<Database> Database::open(const std::filesystem::path& path) {
  // The settings folder may lie behind a link (one kept with the user's other
  // settings elsewhere, say), and opens through it.
  auto connection = sql::Connection::open(path, sql::OpenMode::ReadWriteCreate, sql::Links::Follow);
  if (!connection) return std::unexpected(connection.error());
  auto locked = std::make_unique<Locked>(std::move(*connection));
  {
    std::lock_guard lock(locked->mutex);
    // The table has to come first, since the index names it. If either statement fails, `locked`
    // is destroyed on return and the connection goes with it.
    for (auto statement : {kCreateTable, kCreateIndex})
      if (auto done = locked->connection.execute(statement); !done) return std::unexpected(done.error());
  }
  return Database(std::move(locked));
}

sql::Result<Prompt> Database::create_prompt(std::string_view title, std::string_view body) {
  // The id and the time are made before locking, so the mutex is held for the database work alone.
  std::string id = common::random_uuid_v4();
  int64_t now = common::unix_now();
  std::lock_guard lock(locked_->mutex);
  auto& connection = locked_->connection;
  // Both zeros are the favourite flag and the use count, the same `now` goes into both creation
  // and modification time, and `nullptr` leaves the last use NULL.
  if (auto inserted = connection.execute(kInsert, id, title, body, 0, 0, now, now, nullptr); !inserted)
    return std::unexpected(inserted.error());
  return get_prompt_locked(connection, id);
}

sql::Result<Prompt> Database::get_prompt(std::string_view id) {
  std::lock_guard lock(locked_->mutex);
  return get_prompt_locked(locked_->connection, id);
}

sql::Result<std::vector<Prompt>> Database::list_prompts() {
  std::lock_guard lock(locked_->mutex);
  // Declared after the lock, the statement is destroyed before the mutex is released, so no other
  // operation meets it half read.
  auto statement = locked_->connection.prepare(kSelectAll);
  if (!statement) return std::unexpected(statement.error());
  return statement->collect(read_prompt);
}

sql::Result<Prompt> Database::update_prompt(std::string_view id, std::string_view title, std::string_view body) {
  int64_t now = common::unix_now();
  std::lock_guard lock(locked_->mutex);
  // The first `id` is for the re-read; the arguments after it bind to ?1 to ?4, which is why `id`
  // appears again at the end.
  return change_and_reread(locked_->connection,
                           "UPDATE prompts SET title = ?1, body = ?2, modified_at = ?3 WHERE id = ?4", id, title,
                           body, now, id);
}

sql::Result<void> Database::delete_prompt(std::string_view id) {
  std::lock_guard lock(locked_->mutex);
  auto deleted = locked_->connection.execute("DELETE FROM prompts WHERE id = ?1", id);
  if (!deleted) return std::unexpected(deleted.error());
  return {};
}

sql::Result<Prompt> Database::toggle_favorite(std::string_view id) {
  std::lock_guard lock(locked_->mutex);
  // NOT turns 0 into 1 and any other number into 0, in line with `read_prompt`, which takes every
  // non-zero value as a favourite. The modification time stays as it was.
  return change_and_reread(locked_->connection, "UPDATE prompts SET is_favorite = NOT is_favorite WHERE id = ?1",
                           id, id);
}

sql::Result<Prompt> Database::increment_usage(std::string_view id) {
  int64_t now = common::unix_now();
  std::lock_guard lock(locked_->mutex);
  // The addition happens inside the statement, so a use counted through another connection to the
  // file is not overwritten.
  return change_and_reread(locked_->connection,
                           "UPDATE prompts SET usage_count = usage_count + 1, last_used_at = ?1 WHERE id = ?2", id,
                           now, id);
}

sql::Result<int64_t> Database::count_prompts() {
  std::lock_guard lock(locked_->mutex);
  // Counts rows without reading their columns, so a damaged row that fails `list_prompts` is still
  // counted here.
  return locked_->connection.query_row("SELECT COUNT(*) FROM prompts", [](const sql::Row& row) { return row.int64(0); });
}

}  // namespace qb::legacy_db

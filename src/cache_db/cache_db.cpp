#include "cache_db/cache_db.h"

#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <mutex>
#include <utility>

#include "common/clock.h"

namespace qb {
namespace {

constexpr std::string_view kSchemaAndPragmas[] = {
    "PRAGMA busy_timeout=5000",
    "PRAGMA journal_mode=WAL",
    "PRAGMA synchronous=NORMAL",
    "CREATE TABLE IF NOT EXISTS file_metadata (\n"
    "    file_path TEXT PRIMARY KEY,\n"
    "    title TEXT NOT NULL,\n"
    "    body_preview TEXT NOT NULL,\n"
    "    file_hash TEXT NOT NULL,\n"
    "    created_at INTEGER NOT NULL,\n"
    "    modified_at INTEGER NOT NULL,\n"
    "    last_used_at INTEGER,\n"
    "    is_favorite INTEGER NOT NULL DEFAULT 0,\n"
    "    usage_count INTEGER NOT NULL DEFAULT 0\n"
    ")",
    "CREATE VIRTUAL TABLE IF NOT EXISTS file_fts USING fts5(\n"
    "    title,\n"
    "    body,\n"
    "    tokenize='porter unicode61'\n"
    ")",
    "CREATE TABLE IF NOT EXISTS vault_metadata (\n"
    "    id INTEGER PRIMARY KEY CHECK (id = 1),\n"
    "    last_vacuum_at INTEGER,\n"
    "    created_at INTEGER NOT NULL\n"
    ")",
};
constexpr std::string_view kInsertVaultMetadata = "INSERT OR IGNORE INTO vault_metadata (id, created_at) VALUES (1, ?1)";
constexpr std::string_view kIndexes[] = {
    "CREATE INDEX IF NOT EXISTS idx_is_favorite ON file_metadata(is_favorite)",
    "CREATE INDEX IF NOT EXISTS idx_modified_at ON file_metadata(modified_at DESC)",
};

// Cache files that a connection of this process has open, by device and
// inode, so the stale-journal clean-up never pulls a live log away from one.
struct FileKey {
  dev_t device;
  ino_t inode;
  auto operator<=>(const FileKey&) const = default;
};

std::mutex registry_mutex;
std::map<FileKey, int> open_cache_files;  // guarded by registry_mutex

bool something_at(const std::filesystem::path& path) {
  struct stat info;
  return ::lstat(path.c_str(), &info) == 0;
}

std::optional<FileKey> file_key(const std::filesystem::path& path) {
  struct stat info;
  if (::stat(path.c_str(), &info) != 0) return std::nullopt;
  return FileKey{info.st_dev, info.st_ino};
}

std::filesystem::path sibling(const std::filesystem::path& path, std::string_view suffix) {
  return std::filesystem::path(path.native() + std::string(suffix));
}

bool is_corruption(const sql::Error& error) {
  return error.kind() == sql::Error::Kind::Sqlite && (error.sqlite_code() & 0xFF) == SQLITE_CORRUPT;
}

// Whether opening an existing file failed because of what the file holds
// (not a database, truncated, zeroed, a schema that is not ours), rather
// than because of a lock, the disk or the permissions.
bool is_damage(const sql::Error& error) {
  if (error.kind() != sql::Error::Kind::Sqlite) return false;
  int code = error.sqlite_code() & 0xFF;
  return code == SQLITE_CORRUPT || code == SQLITE_NOTADB || code == SQLITE_FORMAT || code == SQLITE_ERROR;
}

// Folds a leftover write-ahead log back into the database and removes the
// log files, but only after a checkpoint that copied every frame.
void clear_stale_journal(const std::filesystem::path& path) {
  auto connection = sql::Connection::open(path);
  if (!connection) return;
  auto complete = connection->query_row(
      "PRAGMA wal_checkpoint(TRUNCATE)", [](const sql::Row& row) -> sql::Result<bool> {
        auto busy = row.int64(0), log = row.int64(1), done = row.int64(2);
        if (!busy || !log || !done) return std::unexpected(sql::Error::no_rows());
        return *busy == 0 && *log == *done;
      });
  if (!connection->close() || !complete || !*complete) return;
  ::unlink(sibling(path, "-wal").c_str());
  ::unlink(sibling(path, "-shm").c_str());
}

sql::Result<void> create_schema(sql::Connection& connection) {
  for (std::string_view statement : kSchemaAndPragmas)
    if (auto done = connection.execute_batch(statement); !done) return done;
  if (auto done = connection.execute(kInsertVaultMetadata, unix_now()); !done)
    return std::unexpected(done.error());
  for (std::string_view statement : kIndexes)
    if (auto done = connection.execute_batch(statement); !done) return done;
  return {};
}

}  // namespace

class CacheDatabase::OpenFileMark {
 public:
  // The caller holds registry_mutex.
  explicit OpenFileMark(FileKey key) : key_(key) { ++open_cache_files[key_]; }
  OpenFileMark(const OpenFileMark&) = delete;
  OpenFileMark& operator=(const OpenFileMark&) = delete;
  ~OpenFileMark() {
    std::lock_guard lock(registry_mutex);
    if (--open_cache_files[key_] == 0) open_cache_files.erase(key_);
  }

 private:
  FileKey key_;
};

CacheDatabase::CacheDatabase(std::unique_ptr<OpenFileMark> mark, sql::Connection connection)
    : open_file_(std::move(mark)), connection_(std::move(connection)) {}

CacheDatabase::CacheDatabase(CacheDatabase&&) noexcept = default;

CacheDatabase& CacheDatabase::operator=(CacheDatabase&& other) noexcept {
  // Close our connection before our file stops counting as open.
  connection_ = std::move(other.connection_);
  open_file_ = std::move(other.open_file_);
  return *this;
}

CacheDatabase::~CacheDatabase() = default;

sql::Result<CacheDatabase> CacheDatabase::open(const std::filesystem::path& path) {
  std::unique_lock lock(registry_mutex);
  auto existing = file_key(path);
  if (existing && !open_cache_files.contains(*existing) &&
      (something_at(sibling(path, "-wal")) || something_at(sibling(path, "-shm"))))
    clear_stale_journal(path);

  auto damaged_or = [&](const sql::Error& error) {
    return std::unexpected(existing && is_damage(error) ? sql::Error::not_read_only() : error);
  };
  auto connection = sql::Connection::open(path);
  if (!connection) return damaged_or(connection.error());
  if (auto created = create_schema(*connection); !created) return damaged_or(created.error());
  std::unique_ptr<OpenFileMark> mark;
  if (auto key = file_key(path)) mark = std::make_unique<OpenFileMark>(*key);
  lock.unlock();

  CacheDatabase cache(std::move(mark), std::move(*connection));
  if (existing) {
    auto sound = cache.validate_cache_integrity();
    if (!sound) return damaged_or(sound.error());
    if (!*sound) return std::unexpected(sql::Error::not_read_only());
  }
  return cache;
}

sql::Result<bool> CacheDatabase::validate_cache_integrity() {
  auto verdict = connection_.query_row("PRAGMA integrity_check", [](const sql::Row& row) { return row.text(0); });
  if (!verdict) {
    if (is_corruption(verdict.error())) return false;
    return std::unexpected(verdict.error());
  }
  if (*verdict != "ok") return false;
  // SQLite's own check does not look inside the full-text index.
  auto full_text = connection_.execute("INSERT INTO file_fts(file_fts) VALUES('integrity-check')");
  if (!full_text) {
    if (is_corruption(full_text.error())) return false;
    return std::unexpected(full_text.error());
  }
  return true;
}

sql::Result<int64_t> CacheDatabase::get_file_count() {
  return connection_.query_row("SELECT COUNT(*) FROM file_metadata", [](const sql::Row& row) { return row.int64(0); });
}

}  // namespace qb

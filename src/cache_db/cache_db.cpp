#include "cache_db/cache_db.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <map>
#include <mutex>
#include <utility>

#include "cache_db/full_text_table.h"
#include "common/clock.h"
#include "common/diagnostics.h"
#include "common/file_io.h"
#include "common/os_error.h"
#include "common/text.h"

namespace qb::cache_db {
namespace {

constexpr std::string_view kSchemaAndPragmas[] = {
    // Only a new file takes it, so it comes before the log and the first
    // table. Bigger pages hold the full-text table's bigger leaves whole.
    "PRAGMA page_size=16384",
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
    "    usage_count INTEGER NOT NULL DEFAULT 0,\n"
    "    file_size INTEGER,\n"
    "    file_mtime_ns INTEGER\n"
    ")",
};
// The prefix indexes serve the one- and two-letter prefixes of the first
// keystrokes, which would otherwise expand into hundreds of terms; the
// full-text table comes between these two lists (full_text_table.h).
constexpr std::string_view kTablesAfterFullText[] = {
    "CREATE TABLE IF NOT EXISTS vault_metadata (\n"
    "    id INTEGER PRIMARY KEY CHECK (id = 1),\n"
    "    last_vacuum_at INTEGER,\n"
    "    created_at INTEGER NOT NULL\n"
    ")",
    // The pages of the short prefixes (short_prefix_pages.cpp). `version`
    // counts the changes to the full-text content, `pages_version` is the
    // version for which every page was last built.
    "CREATE TABLE IF NOT EXISTS full_text_state (\n"
    "    id INTEGER PRIMARY KEY CHECK (id = 1),\n"
    "    version INTEGER NOT NULL,\n"
    "    pages_version INTEGER\n"
    ")",
    // Holds its one row while the rows were written by an earlier release,
    // which read some files otherwise (`CacheDatabase::rows_outdated`).
    "CREATE TABLE IF NOT EXISTS outdated_rows (\n"
    "    id INTEGER PRIMARY KEY CHECK (id = 1)\n"
    ")",
    "CREATE TABLE IF NOT EXISTS prefix_page (\n"
    "    prefix TEXT PRIMARY KEY,\n"
    "    version INTEGER NOT NULL,\n"
    "    total INTEGER NOT NULL\n"
    ") WITHOUT ROWID",
    "CREATE TABLE IF NOT EXISTS prefix_hit (\n"
    "    prefix TEXT NOT NULL,\n"
    "    position INTEGER NOT NULL,\n"
    "    file_rowid INTEGER NOT NULL,\n"
    "    rank REAL NOT NULL,\n"
    "    title TEXT NOT NULL,\n"
    "    snippet TEXT NOT NULL,\n"
    "    PRIMARY KEY (prefix, position)\n"
    ") WITHOUT ROWID",
};
// A new cache's count starts anywhere, so a page can never be taken for
// one of another cache file's.
constexpr std::string_view kInsertFullTextState =
    "INSERT OR IGNORE INTO full_text_state (id, version) VALUES (1, random() & 4611686018427387903)";
// A full-text row is written and removed only together with its metadata
// row, whose title, preview and hash every such write sets, so these
// count every change to the full-text content, whoever makes it. A rename,
// a favourite, a use or a stamp changes none of those columns.
constexpr std::string_view kContentCounters[] = {
    "CREATE TRIGGER IF NOT EXISTS full_text_row_added AFTER INSERT ON file_metadata\n"
    "BEGIN UPDATE full_text_state SET version = version + 1; END",
    "CREATE TRIGGER IF NOT EXISTS full_text_row_removed AFTER DELETE ON file_metadata\n"
    "BEGIN UPDATE full_text_state SET version = version + 1; END",
    "CREATE TRIGGER IF NOT EXISTS full_text_row_changed AFTER UPDATE OF title, body_preview, file_hash ON file_metadata\n"
    "BEGIN UPDATE full_text_state SET version = version + 1; END",
};
constexpr std::string_view kInsertVaultMetadata = "INSERT OR IGNORE INTO vault_metadata (id, created_at) VALUES (1, ?1)";
constexpr std::string_view kIndexes[] = {
    "CREATE INDEX IF NOT EXISTS idx_is_favorite ON file_metadata(is_favorite)",
    "CREATE INDEX IF NOT EXISTS idx_modified_at ON file_metadata(modified_at DESC)",
    // The browse order, so a page of it reads the index instead of sorting every row.
    "CREATE INDEX IF NOT EXISTS idx_browse_order ON file_metadata(is_favorite DESC, title COLLATE NOCASE)",
};

// The layout of the cache file, kept in its user_version: 0 was the first
// (no prefix indexes), 1 added the prefix and browse indexes, 2 halved the
// term buffer, 3 quadrupled the pages and the full-text leaves, 4 dropped
// the three-letter prefix index, 5 added each file's size and modification
// time, so a start recognises unchanged files without reading them, 6 the
// short prefixes' pages and the count of full-text changes, 7 marks the
// rows of an earlier format as outdated: earlier releases read some header
// escapes wrongly or not at all, and kept a renamed file's old title in its
// full-text row. A file of format 4 to 6 gains what it lacks in place, its
// rows marked outdated; one in another layout is rebuilt by the vault
// service.
constexpr int64_t kCacheFormat = 7;
constexpr int64_t kFormatWithoutStamps = 4;
constexpr int64_t kFormatWithOutdatedRows = 6;
constexpr std::string_view kAddStamps =
    "ALTER TABLE file_metadata ADD COLUMN file_size INTEGER;"
    "ALTER TABLE file_metadata ADD COLUMN file_mtime_ns INTEGER;";
constexpr std::string_view kMarkRowsOutdated = "INSERT OR IGNORE INTO outdated_rows (id) VALUES (1);";

bool upgrades_in_place(int64_t format) { return format >= kFormatWithoutStamps && format <= kFormatWithOutdatedRows; }

// A whole vault is indexed in one transaction: a larger in-memory term
// buffer and wider merges write the prefix-indexed table with far fewer
// segment rewrites. The buffer takes about twice its nominal size in
// memory; 16 MiB indexed as fast as 32 MiB with 20 MiB less at the peak,
// 8 MiB was slower. Leaves of nearly a whole page mean a quarter of the
// leaf rows to write and to look up. All are stored settings of the table.
constexpr std::string_view kFullTextTuning =
    "INSERT INTO file_fts (file_fts, rank) VALUES ('hashsize', 16777216);"
    "INSERT INTO file_fts (file_fts, rank) VALUES ('automerge', 16);"
    "INSERT INTO file_fts (file_fts, rank) VALUES ('pgsz', 16000);";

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

bool is_link(const std::filesystem::path& path) {
  struct stat info;
  return ::lstat(path.c_str(), &info) == 0 && S_ISLNK(info.st_mode);
}

// A link in place of the cache file is moved aside, so a cache of its own
// is made; links in place of its log, shared-memory and journal files,
// which SQLite would refuse to open, are removed.
sql::Result<void> clear_links(const std::filesystem::path& path) {
  if (auto moved = move_link_aside(path); !moved) return std::unexpected(sql::Error::wrapped(moved.error()));
  for (std::string_view suffix : {"-wal", "-shm", "-journal"})
    if (is_link(sibling(path, suffix))) ::unlink(sibling(path, suffix).c_str());
  return {};
}

// The path with the folders above the cache's own folder resolved (a vault
// folder may be a link), for an opening that refuses every link, so the
// cache's folder and file are never taken through one. A cache folder that
// is a link fails.
sql::Result<std::filesystem::path> resolved_path(const std::filesystem::path& path) {
  const std::filesystem::path folder = path.parent_path();
  if (is_link(folder))
    return std::unexpected(
        sql::Error::wrapped("The cache's folder is a symbolic link: " + common::lossy_path_text(folder)));
  std::error_code error;
  std::filesystem::path above = std::filesystem::canonical(folder.has_parent_path() ? folder.parent_path() : ".", error);
  // A folder that is not there fails the opening with SQLite's own words.
  if (error) return path;
  return above / folder.filename() / path.filename();
}

sql::Result<sql::Connection> connect(const std::filesystem::path& path, sql::OpenMode mode) {
  return sql::Connection::open(path, mode);
}

// Folds a leftover write-ahead log back into the database and removes the
// log files, but only after a checkpoint that copied every frame.
void clear_stale_journal(const std::filesystem::path& path) {
  auto connection = connect(path, sql::OpenMode::ReadWriteCreate);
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

sql::Result<int64_t> read_int64(const sql::Row& row) { return row.int64(0); }

// Whether the file holds a cache in a layout other than ours; a file
// without the full-text table holds no cache yet.
sql::Result<bool> holds_other_format(sql::Connection& connection) {
  auto format = connection.query_row("PRAGMA user_version", read_int64);
  if (!format) return std::unexpected(format.error());
  if (*format == kCacheFormat || upgrades_in_place(*format)) return false;
  auto tables = connection.query_row(
      "SELECT COUNT(*) FROM sqlite_schema WHERE type = 'table' AND name = 'file_fts'", read_int64);
  if (!tables) return std::unexpected(tables.error());
  return *tables > 0;
}

sql::Result<void> create_schema(sql::Connection& connection) {
  for (std::string_view statement : kSchemaAndPragmas)
    if (auto done = connection.execute_batch(statement); !done) return done;
  if (auto done = connection.execute_batch(full_text_table_statement()); !done) return done;
  for (std::string_view statement : kTablesAfterFullText)
    if (auto done = connection.execute_batch(statement); !done) return done;
  if (auto done = connection.execute(kInsertVaultMetadata, common::unix_now()); !done)
    return std::unexpected(done.error());
  if (auto done = connection.execute_batch(kInsertFullTextState); !done) return done;
  for (std::string_view statement : kIndexes)
    if (auto done = connection.execute_batch(statement); !done) return done;
  for (std::string_view statement : kContentCounters)
    if (auto done = connection.execute_batch(statement); !done) return done;
  // Written only for a new cache, so opening a current one writes nothing.
  auto format = connection.query_row("PRAGMA user_version", read_int64);
  if (!format) return std::unexpected(format.error());
  if (*format == kCacheFormat) return {};
  // One transaction, so a crash part way leaves the old format to upgrade
  // again. The pages' tables are in place already (the statements above).
  std::string upgrade = !upgrades_in_place(*format) ? std::string(kFullTextTuning)
                        : std::string(*format == kFormatWithoutStamps ? kAddStamps : "") + std::string(kMarkRowsOutdated);
  return connection.execute_batch("BEGIN;" + upgrade + "PRAGMA user_version = " + std::to_string(kCacheFormat) +
                                  "; COMMIT;");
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

sql::Error outdated_cache_error() { return sql::Error::wrapped("The cache file has an outdated format"); }

std::expected<bool, std::string> move_link_aside(const std::filesystem::path& path) {
  if (!is_link(path)) return false;
  // Never over what is there: an earlier link moved aside, or a file of the user's.
  for (int number = 0;; ++number) {
    const std::filesystem::path aside = sibling(path, number == 0 ? ".link" : ".link." + std::to_string(number));
    auto placed = common::place_under_new_name(path, aside);
    if (!placed)
      return std::unexpected("Cannot move aside the symbolic link " + common::lossy_path_text(path) + ": " +
                             common::os_error_text(placed.error()));
    if (!*placed) continue;
    common::log_error_line("Moved aside a symbolic link, as a cache is never used through one: " +
                           common::lossy_path_text(path) + " -> " + common::lossy_path_text(aside));
    return true;
  }
}

sql::Result<CacheDatabase> CacheDatabase::open(const std::filesystem::path& given) {
  std::unique_lock lock(registry_mutex);
  if (auto cleared = clear_links(given); !cleared) return std::unexpected(cleared.error());
  auto resolved = resolved_path(given);
  if (!resolved) return std::unexpected(resolved.error());
  const std::filesystem::path& path = *resolved;
  auto existing = file_key(path);
  if (existing && !open_cache_files.contains(*existing) &&
      (something_at(sibling(path, "-wal")) || something_at(sibling(path, "-shm"))))
    clear_stale_journal(path);

  auto damaged_or = [&](const sql::Error& error) {
    return std::unexpected(existing && is_damage(error) ? sql::Error::not_read_only() : error);
  };
  auto connection = connect(path, sql::OpenMode::ReadWriteCreate);
  if (!connection) return damaged_or(connection.error());
  if (existing) {
    auto other = holds_other_format(*connection);
    if (!other) return damaged_or(other.error());
    if (*other) return std::unexpected(outdated_cache_error());
  }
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

sql::Result<CacheDatabase> CacheDatabase::open_reader(const std::filesystem::path& given) {
  std::lock_guard lock(registry_mutex);
  auto resolved = resolved_path(given);
  if (!resolved) return std::unexpected(resolved.error());
  const std::filesystem::path& path = *resolved;
  auto key = file_key(path);
  if (!key) return std::unexpected(sql::Error::wrapped("The cache file is gone"));
  auto connection = connect(path, sql::OpenMode::ReadOnly);
  if (!connection) return std::unexpected(connection.error());
  if (auto waited = connection->execute_batch("PRAGMA busy_timeout=5000"); !waited)
    return std::unexpected(waited.error());
  return CacheDatabase(std::make_unique<OpenFileMark>(*key), std::move(*connection));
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
  return connection_.query_row("SELECT COUNT(*) FROM file_metadata", read_int64);
}

}  // namespace qb::cache_db

// The vault's search cache: one SQLite database (".quillbeacon/cache.db" in
// the vault) with a row per indexed prompt file in `file_metadata`, the
// FTS5 table `file_fts` over titles and whole bodies, `vault_metadata`, and
// the short prefixes' stored pages (`prefix_page`, `prefix_hit`) beside the
// count of changes to the full-text content (`full_text_state`), and
// `outdated_rows`, which marks rows an earlier release wrote.
//
// A `file_metadata` row and its `file_fts` row share one rowid. Every
// operation here keeps that pairing: single-row changes run inside a
// savepoint, and a batch is one transaction.
//
// `CacheDatabase` owns one connection and is used by one thread at a time
// (the vault service keeps it under its cache lock). Errors are the SQL
// error of the first statement that failed.
#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "sql/sql.h"

namespace qb::cache_db {

// One cache row as it travels to the command layer and the web UI.
struct FileMetadata {
  std::string file_path;  // vault-relative
  std::string title;
  std::string body_preview;  // the first 500 bytes of the body, cut at a character boundary
  std::string file_hash;
  int64_t created_at = 0;
  int64_t modified_at = 0;
  std::optional<int64_t> last_used_at;
  bool is_favorite = false;
  int64_t usage_count = 0;
  std::optional<double> rank;  // relevance of a full-text hit only

  bool operator==(const FileMetadata&) const = default;
};

// The ten keys in declaration order; absent values as null.
void to_json(nlohmann::ordered_json& json, const FileMetadata& metadata);

// A `FileMetadata` from the first nine columns of `row`, in declaration
// order (`file_path` to `usage_count`); `rank` stays absent.
sql::Result<FileMetadata> file_metadata_from_row(const sql::Row& row);
// The same, with `rank` from the tenth column.
sql::Result<FileMetadata> ranked_file_metadata_from_row(const sql::Row& row);

// What a file's status said when it was read: size and modification time.
// A row whose stamp equals the file's has the file's content.
struct FileStamp {
  int64_t size = 0;
  int64_t mtime_ns = 0;
  bool operator==(const FileStamp&) const = default;
};

// What a start needs of a row to tell whether its file changed.
struct StoredFile {
  std::string file_path;
  std::string file_hash;
  std::optional<FileStamp> stamp;  // none for a row written without one
};

// One file of a batch write; the texts belong to the caller.
struct BatchEntry {
  std::string_view file_path;
  std::string_view title;
  std::string_view body;  // the whole body; the preview is cut from it
  std::string_view content_hash;
  int64_t created_at = 0;
  int64_t modified_at = 0;
  bool is_favorite = false;
  std::optional<FileStamp> stamp;
};

// The FTS5 expression for what the user typed: each piece between white
// space and hyphens becomes a quoted prefix term ("e-mail" gives
// `"e"* "mail"*`). Empty when the query holds no piece. Only the first
// kMostSearchBytes of the query and its first kMostSearchTerms pieces count,
// so a pasted text costs no more than a long query.
std::string escape_fts5_query(std::string_view query);
inline constexpr size_t kMostSearchBytes = 64 * 1024;
inline constexpr size_t kMostSearchTerms = 1000;

// The stored first page of a short prefix (`CacheDatabase::search_files`):
// each hit as the ranking placed it, with its full-text rowid, rank, marked
// title and snippet; the rest of each row is read when the page is served.
struct PrefixHit {
  int64_t position = 0;
  int64_t rowid = 0;
  double rank = 0;
  std::string title;
  std::string snippet;
  bool operator==(const PrefixHit&) const = default;
};
struct PrefixPage {
  std::string prefix;
  int64_t total = 0;  // how many rows the prefix matches in all
  std::vector<PrefixHit> hits;
  bool operator==(const PrefixPage&) const = default;
};
// The prefixes whose pages are missing or were built for other content.
struct PrefixPagePlan {
  int64_t version = 0;  // the full-text content they are for
  std::vector<std::string> prefixes;
};
// Which pages a plan looks at: those already stored (a quick look), or
// every prefix that enough rows match (which reads the whole term list).
enum class PlanScope { StoredPages, AllPrefixes };

// What `CacheDatabase::open` fails with for a cache file written in an
// older (or newer) layout; the vault service rebuilds it like a damaged one.
sql::Error outdated_cache_error();

// When `path` is a symbolic link, renames the link (not what it names) to
// the first free name of "<path>.link", "<path>.link.1", "<path>.link.2", ...
// (never over what is there), with a line on standard error; whether it
// moved one. A cache and its folder are never used through a
// link: a synced or cloned vault can carry one that names another
// program's file or a folder outside the vault.
std::expected<bool, std::string> move_link_aside(const std::filesystem::path& path);

class CacheDatabase {
 public:
  // Opens (or creates) the cache file at `path` and makes sure the schema
  // is there, never through a symbolic link: a link in place of the file is
  // moved aside (`move_link_aside`) and a new cache made, links in place of
  // its "-wal", "-shm" or "-journal" files are removed, and a folder of the
  // file that is a link fails (the folders above it may be links). Stale
  // "-wal"/"-shm" files beside an existing file are folded
  // back and removed first, but only when no other cache connection of this
  // process has the file open and the checkpoint fully succeeded. An
  // existing cache of another layout fails with `outdated_cache_error()`;
  // an existing file is checked with `validate_cache_integrity`; a damaged
  // one fails with `sql::Error::not_read_only()`, and so does one that cannot
  // be opened as a database or whose schema cannot be read (not a database,
  // truncated, zeroed). A lock, the disk or the permissions fail with
  // SQLite's own error.
  static sql::Result<CacheDatabase> open(const std::filesystem::path& path);
  // A second, read-only connection to a cache that `open` has opened: it
  // reads the last committed state while the first one writes (the file
  // stays in its log, WAL, meanwhile). No checks, nothing written.
  static sql::Result<CacheDatabase> open_reader(const std::filesystem::path& path);

  CacheDatabase(CacheDatabase&&) noexcept;
  CacheDatabase& operator=(CacheDatabase&&) noexcept;
  ~CacheDatabase();

  // Whether SQLite's integrity check and the full-text table's own check
  // both find the database sound.
  sql::Result<bool> validate_cache_integrity();
  sql::Result<int64_t> get_file_count();

  // Row writers without a `FileStamp` leave the row without one, so the
  // next start reads that file again.
  // Adds a new row and its full-text row; a path that has a row fails with
  // SQLite's unique-constraint error.
  sql::Result<void> insert_file_metadata_full(std::string_view file_path, std::string_view title,
                                              std::string_view body, std::string_view file_hash, int64_t created_at,
                                              int64_t modified_at, bool is_favorite, int32_t usage_count);
  // The same in place of the row the path has, if any, which goes whole
  // (its favourite flag, usage and full-text row too).
  sql::Result<void> replace_file_metadata_full(std::string_view file_path, std::string_view title,
                                               std::string_view body, std::string_view file_hash, int64_t created_at,
                                               int64_t modified_at, bool is_favorite, int32_t usage_count);
  sql::Result<std::optional<FileMetadata>> get_file_metadata(std::string_view file_path);
  // Sets title, preview, hash, favourite flag and `modified_at` (to now);
  // the full-text row is rewritten when the hash or the title changed. A
  // path without a row: "Query returned no rows".
  sql::Result<void> update_file_metadata(std::string_view file_path, std::string_view title, std::string_view body,
                                         std::string_view file_hash, bool is_favorite);
  // Removes the row and its full-text row; without a row: "Query returned no rows".
  sql::Result<void> delete_file_metadata(std::string_view file_path);
  // Flips the favourite flag and gives the new one; without a row: "Query
  // returned no rows".
  sql::Result<bool> toggle_favorite(std::string_view file_path);
  // One more use, last use now; a path without a row changes nothing.
  sql::Result<void> increment_usage_count(std::string_view file_path);
  // `uses` more uses at once, last use now (salvaged counts of a rebuild).
  sql::Result<void> restore_usage_count(std::string_view file_path, int64_t uses);
  // Upserts every entry in one transaction: a known path keeps its
  // `created_at`, `usage_count`, `last_used_at` and rowid. All or nothing.
  sql::Result<void> batch_insert_files(std::span<const BatchEntry> entries);

  // One transaction of batch writes, for files that arrive a few at a time:
  // each `write` upserts like `batch_insert_files`, `commit` merges some of
  // the full-text segments the batch wrote (a bounded amount of work) and
  // ends the transaction, and a writer dropped uncommitted (or after a
  // failed write or merge) leaves the cache as it was. The cache must outlive it. While
  // no other connection has the file open, the batch writes through a
  // rollback journal (each page once, no log and checkpoint copy); a crash
  // mid-batch leaves a journal that rolls it back on the next open.
  // Afterwards the file is in its log (WAL) again.
  class BatchWriter {
   public:
    BatchWriter(BatchWriter&&) noexcept;
    BatchWriter& operator=(BatchWriter&&) = delete;
    ~BatchWriter();
    sql::Result<void> write(std::span<const BatchEntry> entries);
    // Gives the row of an unchanged file its new stamp.
    sql::Result<void> restamp(std::string_view file_path, std::optional<FileStamp> stamp);
    // Moves a row to another path, keeping everything else.
    sql::Result<void> rename(std::string_view from, std::string_view to);
    // Removes the row and its full-text row.
    sql::Result<void> remove(std::string_view file_path);
    // Whether the row of `entry.file_path` already holds what `write` would
    // write for it: its title (in both tables), preview, hash, favourite
    // flag and whole body. False without a row.
    sql::Result<bool> holds(const BatchEntry& entry);
    // The batch has written, or found current, every file's row:
    // `rows_outdated` ends.
    sql::Result<void> mark_rows_current();
    sql::Result<void> commit();

   private:
    friend class CacheDatabase;
    struct Statements;
    BatchWriter(sql::Connection& connection, sql::Transaction transaction, bool journal);
    // Rolls back after a failed write, keeping the write's error.
    sql::Result<void> abandon(sql::Error cause);
    // Forgets the ended transaction and returns the file to its log.
    sql::Result<void> end_transaction(sql::Result<void> ended);

    sql::Connection* connection_;
    std::unique_ptr<Statements> statements_;  // finalised before the transaction ends
    std::optional<sql::Transaction> transaction_;
    bool journal_;  // the batch runs in a rollback journal instead of the log
  };
  sql::Result<BatchWriter> begin_batch();

  // The page of rows for what the user typed: with no search term, every
  // row, favourites first, then by title (ignoring case); else the
  // full-text hits by relevance, the title highlighted and the preview a
  // snippet around the hit ("<mark>" … "</mark>"), 20 unless `limit` says.
  // Once `stop` is requested the search ends early with SQLite's
  // SQLITE_INTERRUPT error.
  sql::Result<std::vector<FileMetadata>> search_files(std::string_view query, std::optional<int64_t> limit,
                                                      std::optional<int64_t> offset, std::stop_token stop = {});
  // How many rows `search_files` finds in all; `stop` as there.
  sql::Result<int64_t> get_search_result_count(std::string_view query, std::stop_token stop = {});

  // The first key presses of a search are one- and two-character prefixes,
  // which match nearly every row, and ranking them all costs as much as the
  // rows they match. Their first pages are computed ahead and stored: a
  // query that is one such prefix (as the full-text table reads it: "A",
  // "a." and "a" are one) is answered from its stored page, for a first
  // page of at most 20 rows, and its total likewise, while the full-text
  // content is the one the page was built from: the cache counts every
  // change to that content, and a page of another count is never served
  // (the query is searched as any other). Favourites, uses and renames
  // change no page: the rest of each row is read as it is now.
  //
  // Building, on a connection of its own (a reader): `plan_prefix_pages`,
  // then `compute_prefix_page` for each prefix of the plan, then
  // `store_prefix_pages` on the writing connection, which stores only pages
  // of the content as it still is. `stop` as for `search_files`.
  //
  // The plan for the current content; none when every page is current.
  // With `PlanScope::AllPrefixes`, every one- and two-character prefix that
  // at least `min_matches` rows may match, those matching the most first;
  // with `PlanScope::StoredPages`, the stored pages of other content that
  // matched that many, likewise.
  sql::Result<std::optional<PrefixPagePlan>> plan_prefix_pages(PlanScope scope, int64_t min_matches,
                                                               std::stop_token stop = {});
  // The page of `prefix` for the content `version`; none when the content
  // has changed since.
  sql::Result<std::optional<PrefixPage>> compute_prefix_page(const std::string& prefix, int64_t version,
                                                             std::stop_token stop = {});
  // Stores `pages` (those with hits), all computed for `version`, when the
  // content is still that version; with `complete`, they end a plan of
  // every prefix: other prefixes' pages go, and the pages count as built
  // for this content.
  // Whether the content was still that version.
  sql::Result<bool> store_prefix_pages(int64_t version, std::span<const PrefixPage> pages, bool complete);
  // The whole body of the file's full-text row.
  sql::Result<std::string> get_full_body(std::string_view file_path);
  // Every stored path, in no particular order.
  sql::Result<std::vector<std::string>> get_file_paths();
  // Whether the rows were written by an earlier release, which read some
  // files otherwise than this one (a cache of an earlier format): a stamp
  // or hash that matches its file does not mean the row holds what this
  // release reads from it, until a batch has seen every file's row
  // (`BatchWriter::holds`, `BatchWriter::mark_rows_current`).
  sql::Result<bool> rows_outdated();
  // Every row's path, hash and stamp, in no particular order.
  sql::Result<std::vector<StoredFile>> get_stored_files();
  // The paths other than `file_path` whose rows have the content hash `hash`.
  sql::Result<std::vector<std::string>> get_paths_with_hash(std::string_view hash, std::string_view file_path);
  // Gives the row of `from` the path `to`, keeping everything else.
  sql::Result<void> rename_file_path(std::string_view from, std::string_view to);

 private:
  friend struct CacheDatabaseTestPeer;  // the tests' look at the stored rows
  class OpenFileMark;
  CacheDatabase(std::unique_ptr<OpenFileMark> mark, sql::Connection connection);

  std::unique_ptr<OpenFileMark> open_file_;  // released after the connection closes
  sql::Connection connection_;
};

}  // namespace qb::cache_db

// The row operations of the search cache.
#include "cache_db/cache_db.h"
#include "common/clock.h"
#include "common/text.h"

namespace qb::cache_db {
namespace {

// The limit counts bytes, not characters: if a three-byte character starts at offset 499, the
// preview ends after 499 bytes. BatchWriter::holds compares stored previews with freshly cut ones,
// so after a change here longer bodies no longer match until they are written again.
constexpr size_t kPreviewBytes = 500;

// The rowid is given explicitly, because it is the only link between the two tables: a full-text
// row must carry the rowid of its file_metadata row, or the lookups and the join below miss it.
constexpr std::string_view kInsertFts = "INSERT INTO file_fts (rowid, title, body) VALUES (?1, ?2, ?3)";
constexpr std::string_view kDeleteFts = "DELETE FROM file_fts WHERE rowid = ?1";
constexpr std::string_view kSelectRowid = "SELECT rowid FROM file_metadata WHERE file_path = ?1";
// The new path is ?1 and the old one ?2, so callers bind `to` before `from`, the reverse of their
// own parameter order.
constexpr std::string_view kRenamePath = "UPDATE file_metadata SET file_path = ?1 WHERE file_path = ?2";

// The first 500 bytes of `body`, moved back to the start of a character
// that byte 500 would split.
std::string_view body_preview(std::string_view body) { return common::utf8_prefix(body, kPreviewBytes); }

// Row reader for queries whose single column is an integer: a rowid, a flag or a count.
sql::Result<int64_t> read_int64(const sql::Row& row) { return row.int64(0); }

// Together with stamp_mtime, splits an optional stamp into its two columns. Both come out empty
// when there is no stamp, so a row never gets one half without the other.
std::optional<int64_t> stamp_size(const std::optional<FileStamp>& stamp) {
  return stamp ? std::optional(stamp->size) : std::nullopt;
}
std::optional<int64_t> stamp_mtime(const std::optional<FileStamp>& stamp) {
  return stamp ? std::optional(stamp->mtime_ns) : std::nullopt;
}

// Runs `change` inside a savepoint: a metadata row and its full-text row
// change together or not at all.
template <class Change>
sql::Result<void> as_one_change(sql::Connection& connection, Change change) {
  // A savepoint works inside an open transaction as well as outside one, and it nests, so one
  // change may call another that also goes through here.
  if (auto begun = connection.execute_batch("SAVEPOINT row_change"); !begun) return begun;
  sql::Result<void> done = change();
  // ROLLBACK TO undoes the work but leaves the savepoint open, hence the RELEASE after it. The
  // outcome of that cleanup is dropped so that the caller gets the error that caused it.
  if (!done) {
    (void)connection.execute_batch("ROLLBACK TO row_change; RELEASE row_change");
    return done;
  }
  // Releasing the outermost savepoint commits when no transaction surrounds it; a nested release
  // only merges the change into the enclosing one.
  return connection.execute_batch("RELEASE row_change");
}

// Keeps the error of a result and drops its value, such as what execute() returns, for callers
// that only report success or failure.
template <class Expected>
sql::Result<void> discard_value(Expected&& result) {
  if (!result) return std::unexpected(result.error());
  return {};
}

// Removes the row `rowid` of `file_path` and its full-text row.
sql::Result<void> delete_row(sql::Connection& connection, std::string_view file_path, int64_t rowid) {
  // The caller must have read `rowid` beforehand: once this row is gone, nothing leads from the
  // path to its full-text row.
  if (auto deleted = connection.execute("DELETE FROM file_metadata WHERE file_path = ?1", file_path); !deleted)
    return std::unexpected(deleted.error());
  return discard_value(connection.execute(kDeleteFts, rowid));
}

// Runs a prepared statement again with new values. The reset has to come first, since SQLite
// refuses to bind to a statement that is still part-way through its previous run.
sql::Result<void> run_with(sql::Statement& statement, const auto&... args) {
  if (auto reset = statement.reset(); !reset) return reset;
  if (auto bound = statement.bind_all(args...); !bound) return bound;
  return discard_value(statement.execute());
}

}  // namespace

// The JSON library finds this by argument-dependent lookup. ordered_json keeps insertion order, so
// the order of the assignments is the order of the keys in the output.
void to_json(nlohmann::ordered_json& json, const FileMetadata& metadata) {
  json = nlohmann::ordered_json::object();
  json["file_path"] = metadata.file_path;
  json["title"] = metadata.title;
  json["body_preview"] = metadata.body_preview;
  json["file_hash"] = metadata.file_hash;
  json["created_at"] = metadata.created_at;
  json["modified_at"] = metadata.modified_at;
  // A missing value is written as null instead of leaving the key out, so the object has the same
  // keys for each row; `rank` is treated the same way.
  json["last_used_at"] = metadata.last_used_at ? nlohmann::ordered_json(*metadata.last_used_at) : nullptr;
  json["is_favorite"] = metadata.is_favorite;
  json["usage_count"] = metadata.usage_count;
  json["rank"] = metadata.rank ? nlohmann::ordered_json(*metadata.rank) : nullptr;
}

// Reads columns by position, so a query using it must select these nine in exactly this order, as
// get_file_metadata does. `rank` stays unset here.
sql::Result<FileMetadata> file_metadata_from_row(const sql::Row& row) {
  FileMetadata metadata;
  int64_t favorite = 0;
  sql::Result<void> status;
  // Keeps the first error: once a read has failed, later calls return without reading, and the
  // single check after the last call covers them all.
  auto take = [&status](auto read, auto& into) {
    if (!status) return;
    auto value = read();
    if (value) into = std::move(*value);
    else status = std::unexpected(value.error());
  };
  take([&] { return row.text(0); }, metadata.file_path);
  take([&] { return row.text(1); }, metadata.title);
  take([&] { return row.text(2); }, metadata.body_preview);
  take([&] { return row.text(3); }, metadata.file_hash);
  take([&] { return row.int64(4); }, metadata.created_at);
  take([&] { return row.int64(5); }, metadata.modified_at);
  take([&] { return row.optional_int64(6); }, metadata.last_used_at);
  take([&] { return row.int64(7); }, favorite);
  take([&] { return row.int64(8); }, metadata.usage_count);
  if (!status) return std::unexpected(status.error());
  // The flag is stored as an integer; any non-zero value counts as true.
  metadata.is_favorite = favorite != 0;
  return metadata;
}

// Expects the nine columns of file_metadata_from_row followed by the rank as a tenth, at index 9.
// A rank that cannot be read fails the whole row.
sql::Result<FileMetadata> ranked_file_metadata_from_row(const sql::Row& row) {
  auto metadata = file_metadata_from_row(row);
  if (!metadata) return metadata;
  auto rank = row.real(9);
  if (!rank) return std::unexpected(rank.error());
  metadata->rank = *rank;
  return metadata;
}

// Adds a new file to both tables. The path is unique in file_metadata, so inserting one that is
// already there fails and leaves both tables as they were; replace_file_metadata_full handles that
// case.
sql::Result<void> CacheDatabase::insert_file_metadata_full(std::string_view file_path, std::string_view title,
                                                           std::string_view body, std::string_view file_hash,
                                                           int64_t created_at, int64_t modified_at, bool is_favorite,
                                                           int32_t usage_count) {
  return as_one_change(connection_, [&]() -> sql::Result<void> {
    auto inserted = connection_.execute(
        "INSERT INTO file_metadata (file_path, title, body_preview, file_hash, created_at, modified_at, "
        "is_favorite, usage_count)\n"
        "             VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)",
        file_path, title, body_preview(body), file_hash, created_at, modified_at, is_favorite, usage_count);
    if (!inserted) return std::unexpected(inserted.error());
    // last_insert_rowid() is evaluated before this insert runs, so it still names the metadata row
    // just added. Another insert placed in between would tie the full-text row to the wrong file.
    // The whole body goes in here, while the metadata row holds only the preview.
    return discard_value(connection_.execute(kInsertFts, connection_.last_insert_rowid(), title, body));
  });
}

// Deletes the old pair of rows, if there is one, and inserts a fresh pair. Unlike
// update_file_metadata it keeps nothing of the old row: the creation time and usage count come
// from the arguments, and the last use is not carried over.
sql::Result<void> CacheDatabase::replace_file_metadata_full(std::string_view file_path, std::string_view title,
                                                            std::string_view body, std::string_view file_hash,
                                                            int64_t created_at, int64_t modified_at,
                                                            bool is_favorite, int32_t usage_count) {
  return as_one_change(connection_, [&]() -> sql::Result<void> {
    auto rowid = connection_.query_row(kSelectRowid, read_int64, file_path);
    // NoRows only means there is nothing to delete, and the insert goes ahead. Other lookup errors
    // stop the change before it touches a row.
    if (rowid) {
      if (auto deleted = delete_row(connection_, file_path, *rowid); !deleted) return deleted;
    } else if (rowid.error().kind() != sql::Error::Kind::NoRows) {
      return std::unexpected(rowid.error());
    }
    // This opens a second savepoint of the same name inside the first. SQLite resolves the name to
    // the innermost one, so a failed insert undoes itself first, and the error it returns then
    // makes the outer savepoint bring back the deleted rows.
    return insert_file_metadata_full(file_path, title, body, file_hash, created_at, modified_at, is_favorite,
                                     usage_count);
  });
}

// Separates three outcomes: a row, an empty optional for an unknown path, and an error when the
// query or the reading of a column fails.
sql::Result<std::optional<FileMetadata>> CacheDatabase::get_file_metadata(std::string_view file_path) {
  auto found = connection_.query_row(
      "SELECT file_path, title, body_preview, file_hash, created_at, modified_at, last_used_at, is_favorite, "
      "usage_count\n"
      "             FROM file_metadata\n"
      "             WHERE file_path = ?1",
      file_metadata_from_row, file_path);
  if (found) return std::optional(std::move(*found));
  if (found.error().kind() == sql::Error::Kind::NoRows) return std::nullopt;
  return std::unexpected(found.error());
}

// Changes an existing file in place, keeping its rowid, creation time and usage data. An unknown
// path is returned as a NoRows error and nothing is inserted.
sql::Result<void> CacheDatabase::update_file_metadata(std::string_view file_path, std::string_view title,
                                                      std::string_view body, std::string_view file_hash,
                                                      bool is_favorite) {
  int64_t now = common::unix_now();
  struct Stored {
    int64_t rowid;
    std::string hash;
    std::string title;
  };
  // The old hash and title must be read before the UPDATE overwrites them, because they decide
  // afterwards whether the full-text row has to be rewritten.
  auto stored = connection_.query_row(
      "SELECT rowid, file_hash, title FROM file_metadata WHERE file_path = ?1",
      [](const sql::Row& row) -> sql::Result<Stored> {
        auto rowid = row.int64(0);
        if (!rowid) return std::unexpected(rowid.error());
        auto hash = row.text(1);
        if (!hash) return std::unexpected(hash.error());
        auto title = row.text(2);
        if (!title) return std::unexpected(title.error());
        return Stored{*rowid, std::move(*hash), std::move(*title)};
      },
      file_path);
  if (!stored) return std::unexpected(stored.error());

  return as_one_change(connection_, [&]() -> sql::Result<void> {
    // The caller passes no file stamp, so the stored one is cleared rather than left describing
    // the earlier content; get_stored_files then reports the file without a stamp.
    auto updated = connection_.execute(
        "UPDATE file_metadata\n"
        "             SET title = ?2, body_preview = ?3, file_hash = ?4, modified_at = ?5, is_favorite = ?6,\n"
        "                 file_size = NULL, file_mtime_ns = NULL\n"
        "             WHERE file_path = ?1",
        file_path, title, body_preview(body), file_hash, now, is_favorite);
    if (!updated) return std::unexpected(updated.error());
    // The hash covers the body, but not a title taken from the file's name,
    // which a rename changes alone.
    if (file_hash == stored->hash && title == stored->title) return {};
    // The full-text row is replaced under the same rowid, so it stays joined to the metadata row,
    // whose rowid the UPDATE did not change.
    if (auto deleted = connection_.execute(kDeleteFts, stored->rowid); !deleted)
      return std::unexpected(deleted.error());
    return discard_value(connection_.execute(kInsertFts, stored->rowid, title, body));
  });
}

// The rowid is looked up first because delete_row needs it for the full-text table. An unknown
// path ends here with a NoRows error, before a savepoint is opened.
sql::Result<void> CacheDatabase::delete_file_metadata(std::string_view file_path) {
  auto rowid = connection_.query_row(kSelectRowid, read_int64, file_path);
  if (!rowid) return std::unexpected(rowid.error());
  return as_one_change(connection_, [&] { return delete_row(connection_, file_path, *rowid); });
}

// Returns the new state, not the old one: a stored 0 becomes true, anything else becomes false. An
// unknown path fails at the SELECT, before the write.
sql::Result<bool> CacheDatabase::toggle_favorite(std::string_view file_path) {
  auto stored = connection_.query_row("SELECT is_favorite FROM file_metadata WHERE file_path = ?1", read_int64,
                                      file_path);
  if (!stored) return std::unexpected(stored.error());
  bool favorite = *stored == 0;
  if (auto updated = connection_.execute(
          "UPDATE file_metadata\n"
          "             SET is_favorite = ?1\n"
          "             WHERE file_path = ?2",
          favorite, file_path);
      !updated)
    return std::unexpected(updated.error());
  return favorite;
}

// The addition happens in SQL, so the old count need not be read first. An UPDATE that matches no
// row is no error in SQLite, so an unknown path changes nothing and still counts as success.
sql::Result<void> CacheDatabase::increment_usage_count(std::string_view file_path) {
  return discard_value(connection_.execute(
      "UPDATE file_metadata\n"
      "             SET usage_count = usage_count + 1, last_used_at = ?2\n"
      "             WHERE file_path = ?1",
      file_path, common::unix_now()));
}

// Adds `uses` to the count instead of overwriting it: a row at 2 restored with 5 ends at 7. The
// last use becomes the current time. An unknown path is no error here either.
sql::Result<void> CacheDatabase::restore_usage_count(std::string_view file_path, int64_t uses) {
  return discard_value(connection_.execute(
      "UPDATE file_metadata SET usage_count = usage_count + ?2, last_used_at = ?3 WHERE file_path = ?1", file_path,
      uses, common::unix_now()));
}

// The statements of one batch, prepared once and run again for each entry. They must be destroyed
// before the batch's transaction ends, which is why the writer holds them through a pointer it can
// reset on its own.
struct CacheDatabase::BatchWriter::Statements {
  static sql::Result<Statements> prepare(sql::Connection& connection);

  sql::Statement find;
  sql::Statement upsert;
  sql::Statement delete_fts;
  sql::Statement insert_fts;
  sql::Statement restamp;
  sql::Statement rename;
  sql::Statement remove;
  sql::Statement stored;
};

namespace {

// A batch rewrites most of the file. Through a rollback journal each page
// is written once, where the log would take it and the checkpoint copy it
// again; a crash leaves a journal that rolls the batch back on the next
// open. Leaving the log needs the file to ourselves: while another
// connection has it open, the batch stays in the log.
bool leave_log_for_batch(sql::Connection& connection) {
  auto mode = connection.query_row("PRAGMA journal_mode=DELETE", [](const sql::Row& row) { return row.text(0); });
  if (!mode || *mode != "delete") return false;
  (void)connection.execute_batch("PRAGMA synchronous=FULL");
  return true;
}

// Back to the cache's own journal once the batch's transaction has ended;
// should that fail, the next open sets it again.
void return_to_log(sql::Connection& connection) {
  (void)connection.execute_batch("PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL");
}

}  // namespace

// Stops at the first statement that cannot be prepared; those already made are released as the
// function returns.
sql::Result<CacheDatabase::BatchWriter::Statements> CacheDatabase::BatchWriter::Statements::prepare(
    sql::Connection& connection) {
  auto find = connection.prepare(kSelectRowid);
  if (!find) return std::unexpected(find.error());
  // On a known path the row is updated in place. It keeps its rowid, and also created_at,
  // usage_count and last_used_at, which the update list leaves out. A created_at passed for such a
  // file therefore has no effect.
  auto upsert = connection.prepare(
      "INSERT INTO file_metadata (file_path, title, body_preview, file_hash, created_at, modified_at, "
      "is_favorite, file_size, file_mtime_ns)\n"
      "                 VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9)\n"
      "                 ON CONFLICT(file_path) DO UPDATE SET\n"
      "                   title = excluded.title,\n"
      "                   body_preview = excluded.body_preview,\n"
      "                   file_hash = excluded.file_hash,\n"
      "                   modified_at = excluded.modified_at,\n"
      "                   is_favorite = excluded.is_favorite,\n"
      "                   file_size = excluded.file_size,\n"
      "                   file_mtime_ns = excluded.file_mtime_ns");
  if (!upsert) return std::unexpected(upsert.error());
  auto delete_fts = connection.prepare(kDeleteFts);
  if (!delete_fts) return std::unexpected(delete_fts.error());
  auto insert_fts = connection.prepare(kInsertFts);
  if (!insert_fts) return std::unexpected(insert_fts.error());
  auto restamp = connection.prepare("UPDATE file_metadata SET file_size = ?2, file_mtime_ns = ?3 WHERE file_path = ?1");
  if (!restamp) return std::unexpected(restamp.error());
  auto rename = connection.prepare(kRenamePath);
  if (!rename) return std::unexpected(rename.error());
  // Deletes by rowid, unlike delete_row, as BatchWriter::remove has already looked the rowid up
  // for the full-text table.
  auto remove = connection.prepare("DELETE FROM file_metadata WHERE rowid = ?1");
  if (!remove) return std::unexpected(remove.error());
  // The inner join gives a row only when both halves exist, so a file that lacks its full-text row
  // looks the same to `holds` as an unknown one.
  auto stored = connection.prepare(
      "SELECT fm.title, fm.body_preview, fm.file_hash, fm.is_favorite, f.title, f.body\n"
      " FROM file_metadata fm JOIN file_fts f ON f.rowid = fm.rowid\n"
      " WHERE fm.file_path = ?1");
  if (!stored) return std::unexpected(stored.error());
  // Filled by position: the order here must match the order in which the fields of Statements are
  // declared. All of them have the same type, so the compiler would not notice a swap.
  return Statements{std::move(*find),    std::move(*upsert), std::move(*delete_fts), std::move(*insert_fts),
                    std::move(*restamp), std::move(*rename), std::move(*remove),     std::move(*stored)};
}

// The steps depend on their order: the journal mode can change only outside a transaction, and the
// statements are prepared once the writer owns the transaction, so a failure there is undone by
// its destructor.
sql::Result<CacheDatabase::BatchWriter> CacheDatabase::begin_batch() {
  bool journal = leave_log_for_batch(connection_);
  auto transaction = sql::Transaction::begin(connection_);
  if (!transaction) {
    // No writer exists yet to restore the journal mode, so it is done by hand.
    if (journal) return_to_log(connection_);
    return std::unexpected(transaction.error());
  }
  BatchWriter writer(connection_, std::move(*transaction), journal);
  auto statements = BatchWriter::Statements::prepare(connection_);
  if (!statements) return std::unexpected(statements.error());  // the writer rolls back
  writer.statements_ = std::make_unique<BatchWriter::Statements>(std::move(*statements));
  return writer;
}

// Takes over a transaction that has already begun. `journal` says whether the log was left for
// this batch and must be returned to when it ends.
CacheDatabase::BatchWriter::BatchWriter(sql::Connection& connection, sql::Transaction transaction, bool journal)
    : connection_(&connection), transaction_(std::move(transaction)), journal_(journal) {}

// Moving from an optional leaves it engaged, so exchange is used to empty it. Otherwise the
// destructor of the moved-from writer would try to roll back the batch that now belongs to the new
// one.
CacheDatabase::BatchWriter::BatchWriter(BatchWriter&& other) noexcept
    : connection_(other.connection_),
      statements_(std::move(other.statements_)),
      transaction_(std::exchange(other.transaction_, std::nullopt)),
      journal_(std::exchange(other.journal_, false)) {}

// A writer dropped without commit() rolls its batch back. After a commit, a failure handled by
// `abandon` or a move, transaction_ is empty and nothing is left to undo.
CacheDatabase::BatchWriter::~BatchWriter() {
  // The statements go first: one still part-way through a read would keep its lock on the database
  // and could stop the change of journal mode that follows.
  statements_.reset();
  if (transaction_) (void)end_transaction(transaction_->rollback());
}

// Shared end of commit and rollback. The caller runs either one while evaluating the argument, so
// the transaction is already over when the body starts, and its result is passed through after the
// cleanup.
sql::Result<void> CacheDatabase::BatchWriter::end_transaction(sql::Result<void> ended) {
  // An empty transaction_ is what marks the batch as ended; the public methods test it before they
  // use statements_, which is gone by then.
  transaction_.reset();
  // The exchange clears the flag, so the journal mode is restored once at most.
  if (std::exchange(journal_, false)) return_to_log(*connection_);
  return ended;
}

// Writes each entry to both tables. A failure abandons the whole batch, including entries from
// earlier calls. If a path occurs twice, the later entry wins, except that created_at stays from
// the first; an empty span succeeds without writing.
sql::Result<void> CacheDatabase::BatchWriter::write(std::span<const BatchEntry> entries) {
  if (!transaction_) return std::unexpected(sql::Error::wrapped("The batch has already ended"));
  Statements& run = *statements_;
  for (const BatchEntry& entry : entries) {
    if (auto done = run_with(run.upsert, entry.file_path, entry.title, body_preview(entry.body), entry.content_hash,
                             entry.created_at, entry.modified_at, entry.is_favorite, stamp_size(entry.stamp),
                             stamp_mtime(entry.stamp));
        !done)
      return abandon(done.error());
    // The rowid is looked up after the upsert instead of taken from last_insert_rowid(), which
    // SQLite does not set when the upsert updates an existing row.
    if (auto reset = run.find.reset(); !reset) return abandon(reset.error());
    if (auto bound = run.find.bind(1, entry.file_path); !bound) return abandon(bound.error());
    auto rowid = run.find.first(read_int64);
    if (!rowid) return abandon(rowid.error());
    // For a new file this deletes nothing, which is no error; for a known one it clears the old
    // text so that the insert can reuse the rowid.
    if (auto done = run_with(run.delete_fts, *rowid); !done) return abandon(done.error());
    if (auto done = run_with(run.insert_fts, *rowid, entry.title, entry.body); !done) return abandon(done.error());
  }
  return {};
}

// Changes only the stored size and time, leaving content and full text alone. Without a stamp both
// columns lose their value.
sql::Result<void> CacheDatabase::BatchWriter::restamp(std::string_view file_path, std::optional<FileStamp> stamp) {
  if (!transaction_) return std::unexpected(sql::Error::wrapped("The batch has already ended"));
  if (auto done = run_with(statements_->restamp, file_path, stamp_size(stamp), stamp_mtime(stamp)); !done)
    return abandon(done.error());
  return {};
}

// The full-text row holds no path and is found by rowid, so it needs no change. Renaming to a path
// that already has a row breaks the unique path and abandons the batch, while an unknown `from`
// changes nothing and succeeds.
sql::Result<void> CacheDatabase::BatchWriter::rename(std::string_view from, std::string_view to) {
  if (!transaction_) return std::unexpected(sql::Error::wrapped("The batch has already ended"));
  if (auto done = run_with(statements_->rename, to, from); !done) return abandon(done.error());
  return {};
}

// The path must be in the cache: for an unknown one the lookup returns an error, and that abandons
// the whole batch, not just this removal.
sql::Result<void> CacheDatabase::BatchWriter::remove(std::string_view file_path) {
  if (!transaction_) return std::unexpected(sql::Error::wrapped("The batch has already ended"));
  Statements& run = *statements_;
  if (auto reset = run.find.reset(); !reset) return abandon(reset.error());
  if (auto bound = run.find.bind(1, file_path); !bound) return abandon(bound.error());
  auto rowid = run.find.first(read_int64);
  if (!rowid) return abandon(rowid.error());
  if (auto done = run_with(run.remove, *rowid); !done) return abandon(done.error());
  if (auto done = run_with(run.delete_fts, *rowid); !done) return abandon(done.error());
  return {};
}

// Tells whether writing `entry` would leave the content of both tables unchanged. The times and
// the stamp are not compared. An error here is only returned and, unlike in the writing methods,
// does not end the batch.
sql::Result<bool> CacheDatabase::BatchWriter::holds(const BatchEntry& entry) {
  if (!transaction_) return std::unexpected(sql::Error::wrapped("The batch has already ended"));
  sql::Statement& stored = statements_->stored;
  if (auto reset = stored.reset(); !reset) return std::unexpected(reset.error());
  if (auto bound = stored.bind(1, entry.file_path); !bound) return std::unexpected(bound.error());
  auto same = stored.first([&](const sql::Row& row) -> sql::Result<bool> {
    // The title is stored twice, at index 0 from the metadata and at index 4 from the full text.
    // Both are checked, so a pair of rows that disagree does not count as held.
    auto title = row.text(0), preview = row.text(1), hash = row.text(2), full_text_title = row.text(4),
         body = row.text(5);
    auto favorite = row.int64(3);
    if (!title || !preview || !hash || !full_text_title || !body || !favorite)
      return std::unexpected(sql::Error::wrapped("A stored row cannot be read"));
    return *title == entry.title && *preview == body_preview(entry.body) && *hash == entry.content_hash &&
           (*favorite != 0) == entry.is_favorite && *full_text_title == entry.title && *body == entry.body;
  });
  // A missing row is an ordinary "no", not a failure.
  if (!same && same.error().kind() == sql::Error::Kind::NoRows) return false;
  return same;
}

// Empties the table that rows_outdated counts. It happens inside the batch's transaction, so the
// mark goes away only if the rows written with it are committed; a rollback brings it back.
sql::Result<void> CacheDatabase::BatchWriter::mark_rows_current() {
  if (!transaction_) return std::unexpected(sql::Error::wrapped("The batch has already ended"));
  if (auto done = connection_->execute_batch("DELETE FROM outdated_rows"); !done) return abandon(done.error());
  return {};
}

// Ends the batch after a failed step and hands back the error to return. It needs an open
// transaction_, which its callers have checked.
sql::Result<void> CacheDatabase::BatchWriter::abandon(sql::Error cause) {
  // Some failures (a full disk, for one) make SQLite roll back by itself;
  // a second ROLLBACK would then only hide the cause.
  bool still_open = sqlite3_get_autocommit(connection_->raw()) == 0;
  statements_.reset();
  auto rolled_back = end_transaction(transaction_->rollback());
  // A failed rollback is reported in place of the cause only if SQLite still had the transaction
  // open, since then the rollback error is news of its own.
  if (!rolled_back && still_open) return rolled_back;
  return std::unexpected(std::move(cause));
}

// Ends the batch whatever the outcome: further calls on this writer get the "already ended" error.
// The merge runs inside the transaction, so if it fails the batch is given up too.
sql::Result<void> CacheDatabase::BatchWriter::commit() {
  if (!transaction_) return std::unexpected(sql::Error::wrapped("The batch has already ended"));
  // A batch leaves many small full-text segments, and a short prefix reads
  // its term from each of them: merging about 1,000 leaves' worth of them
  // cut the one-letter searches of 100,000 files by a third, for little
  // more writing.
  if (auto merged = connection_->execute_batch("INSERT INTO file_fts (file_fts, rank) VALUES ('merge', -1000)");
      !merged)
    return abandon(merged.error());
  // As in the destructor, the statements must be gone before the transaction ends and the journal
  // mode is switched back.
  statements_.reset();
  return end_transaction(transaction_->commit());
}

// Writes all entries or none. When write() fails it has already rolled back, and the writer's
// destructor finds nothing left to do.
sql::Result<void> CacheDatabase::batch_insert_files(std::span<const BatchEntry> entries) {
  auto writer = begin_batch();
  if (!writer) return std::unexpected(writer.error());
  if (auto written = writer->write(entries); !written) return written;
  return writer->commit();
}

// The whole body is kept only in the full-text table, so the path is first turned into a rowid. An
// unknown path gives a NoRows error, not an empty string.
sql::Result<std::string> CacheDatabase::get_full_body(std::string_view file_path) {
  auto rowid = connection_.query_row(kSelectRowid, read_int64, file_path);
  if (!rowid) return std::unexpected(rowid.error());
  return connection_.query_row("SELECT body FROM file_fts WHERE rowid = ?1",
                               [](const sql::Row& row) { return row.text(0); }, *rowid);
}

// One row in outdated_rows is enough to say yes; mark_rows_current empties the table.
sql::Result<bool> CacheDatabase::rows_outdated() {
  auto rows = connection_.query_row("SELECT COUNT(*) FROM outdated_rows", read_int64);
  if (!rows) return std::unexpected(rows.error());
  return *rows > 0;
}

sql::Result<std::vector<std::string>> CacheDatabase::get_file_paths() {
  auto statement = connection_.prepare("SELECT file_path FROM file_metadata");
  if (!statement) return std::unexpected(statement.error());
  return statement->collect([](const sql::Row& row) { return row.text(0); });
}

// Lists each file with its hash and, where known, its stamp. One unreadable row makes the whole
// call fail.
sql::Result<std::vector<StoredFile>> CacheDatabase::get_stored_files() {
  auto statement = connection_.prepare("SELECT file_path, file_hash, file_size, file_mtime_ns FROM file_metadata");
  if (!statement) return std::unexpected(statement.error());
  return statement->collect([](const sql::Row& row) -> sql::Result<StoredFile> {
    auto path = row.text(0);
    auto hash = row.text(1);
    auto size = row.optional_int64(2);
    auto mtime = row.optional_int64(3);
    if (!path) return std::unexpected(path.error());
    if (!hash) return std::unexpected(hash.error());
    if (!size) return std::unexpected(size.error());
    if (!mtime) return std::unexpected(mtime.error());
    StoredFile stored{std::move(*path), std::move(*hash), std::nullopt};
    // The outer result was checked above; this tests the optional inside it. A stamp needs both
    // halves, so a size of 120 with a NULL time gives no stamp at all.
    if (*size && *mtime) stored.stamp = FileStamp{**size, **mtime};
    return stored;
  });
}

// Finds other files with the same content hash. If a, b and c share it, asking for a returns b and
// c. No match gives an empty list, not an error.
sql::Result<std::vector<std::string>> CacheDatabase::get_paths_with_hash(std::string_view hash,
                                                                         std::string_view file_path) {
  auto statement = connection_.prepare("SELECT file_path FROM file_metadata WHERE file_hash = ?1 AND file_path != ?2");
  if (!statement) return std::unexpected(statement.error());
  if (auto bound = statement->bind_all(hash, file_path); !bound) return std::unexpected(bound.error());
  return statement->collect([](const sql::Row& row) { return row.text(0); });
}

// One UPDATE is enough, without a savepoint: the rowid stays, so the full-text row remains
// attached. The title is left as it was in both tables.
sql::Result<void> CacheDatabase::rename_file_path(std::string_view from, std::string_view to) {
  return discard_value(connection_.execute(kRenamePath, to, from));
}

}  // namespace qb::cache_db

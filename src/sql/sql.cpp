/*
 * Wraps SQLite's C handles in move-only owners and turns its result codes into error values. A
 * connection prepares statements, parameters are bound to them, and stepping yields rows whose
 * column reads check the stored type first. Rows borrow their statement's handle and a transaction
 * borrows its connection, so neither may outlive what it borrows. Failure texts come from the
 * connection's most recent error, so they are read before another call on it can replace them.
 */
#include "sql/sql.h"


namespace qb::sql {
namespace {

constexpr int kBusyTimeoutMs = 5000;

std::string_view type_name(int sqlite_type) {
  switch (sqlite_type) {
    case SQLITE_INTEGER: return "Integer";
    case SQLITE_FLOAT: return "Real";
    case SQLITE_TEXT: return "Text";
    case SQLITE_BLOB: return "Blob";
    default: return "Null";
  }
}

// With a handle, its extended code and message are used and `code` is ignored; without one, `code`
// is all there is to describe.
Error error_of(sqlite3* db, int code) {
  const char* message = db ? sqlite3_errmsg(db) : sqlite3_errstr(code);
  return Error::from_sqlite(db ? sqlite3_extended_errcode(db) : code, message ? message : "");
}

}  // namespace

Error Error::from_sqlite(int code, std::string message) {
  return Error(Kind::Sqlite, code, std::move(message));
}
Error Error::no_rows() { return Error(Kind::NoRows, 0, "Query returned no rows"); }
Error Error::not_read_only() { return Error(Kind::NotReadOnly, 0, "Query is not read-only"); }
Error Error::invalid_column_type(int index, std::string_view name, int sqlite_type) {
  return Error(Kind::InvalidColumnType, 0,
               "Invalid column type " + std::string(type_name(sqlite_type)) + " at index: " +
                   std::to_string(index) + ", name: " + std::string(name));
}
Error Error::wrapped(std::string text) { return Error(Kind::Wrapped, 0, std::move(text)); }

// ---- Row

int Row::type(int index) const { return sqlite3_column_type(stmt_, index); }

Error Row::wrong_type(int index) const {
  const char* name = sqlite3_column_name(stmt_, index);
  return Error::invalid_column_type(index, name ? name : "", type(index));
}

Result<int64_t> Row::int64(int index) const {
  if (type(index) != SQLITE_INTEGER) return std::unexpected(wrong_type(index));
  return sqlite3_column_int64(stmt_, index);
}

Result<std::optional<int64_t>> Row::optional_int64(int index) const {
  // NULL is tested first because the strict read below would reject it as a wrong type.
  if (type(index) == SQLITE_NULL) return std::nullopt;
  return int64(index);
}

Result<double> Row::real(int index) const {
  int t = type(index);
  // Integers are accepted as well: a stored 3 reads as 3.0, while the text "3" is an error.
  if (t != SQLITE_FLOAT && t != SQLITE_INTEGER) return std::unexpected(wrong_type(index));
  return sqlite3_column_double(stmt_, index);
}

Result<std::optional<double>> Row::optional_real(int index) const {
  if (type(index) == SQLITE_NULL) return std::nullopt;
  return real(index);
}

Result<std::string> Row::text(int index) const {
  if (type(index) != SQLITE_TEXT) return std::unexpected(wrong_type(index));
  // The text is fetched before its byte count, so the count is that of the UTF-8 form. Passing the
  // length keeps NUL bytes inside the value.
  auto data = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, index));
  return std::string(data, static_cast<size_t>(sqlite3_column_bytes(stmt_, index)));
}

Result<std::optional<std::string>> Row::optional_text(int index) const {
  if (type(index) == SQLITE_NULL) return std::nullopt;
  return text(index);
}

// ---- Statement

Statement& Statement::operator=(Statement&& other) noexcept {
  if (this != &other) {
    // Finalizing null does nothing, so a moved-from statement can be assigned to again.
    sqlite3_finalize(stmt_);
    stmt_ = std::exchange(other.stmt_, nullptr);
  }
  return *this;
}

Statement::~Statement() { sqlite3_finalize(stmt_); }

Error Statement::last_error() const { return error_of(sqlite3_db_handle(stmt_), SQLITE_ERROR); }

static Result<void> check_bind(sqlite3_stmt* stmt, int code) {
  if (code == SQLITE_OK) return {};
  return std::unexpected(error_of(sqlite3_db_handle(stmt), code));
}

Result<void> Statement::bind(int index, std::nullptr_t) {
  return check_bind(stmt_, sqlite3_bind_null(stmt_, index));
}
Result<void> Statement::bind(int index, int64_t value) {
  return check_bind(stmt_, sqlite3_bind_int64(stmt_, index, value));
}
Result<void> Statement::bind(int index, double value) {
  return check_bind(stmt_, sqlite3_bind_double(stmt_, index, value));
}
Result<void> Statement::bind(int index, std::string_view value) {
  // SQLITE_TRANSIENT makes SQLite copy the text during the call, so the view need not live until
  // the step.
  return check_bind(stmt_, sqlite3_bind_text64(stmt_, index, value.data(), value.size(),
                                               SQLITE_TRANSIENT, SQLITE_UTF8));
}

Result<bool> Statement::step() {
  switch (sqlite3_step(stmt_)) {
    case SQLITE_ROW: return true;
    case SQLITE_DONE: return false;
    default: return std::unexpected(last_error());
  }
}

Result<void> Statement::reset() {
  // SQLite repeats the error of a failed last step here, so this failure may be the step's own.
  // Bound values survive a reset.
  if (sqlite3_reset(stmt_) != SQLITE_OK) return std::unexpected(last_error());
  return {};
}

Result<int64_t> Statement::execute() {
  while (true) {
    auto more = step();
    if (!more) return std::unexpected(more.error());
    if (!*more) break;
  }
  // The count belongs to the connection's latest INSERT, UPDATE or DELETE; a SELECT leaves the
  // earlier figure in place.
  return sqlite3_changes64(sqlite3_db_handle(stmt_));
}

// ---- Connection

Result<Connection> Connection::open(const std::filesystem::path& path, OpenMode mode, Links links) {
  const std::string& name = path.native();
  // SQLite takes a C string, so a path with a NUL inside would be cut there and open a different
  // file.
  if (name.find('\0') != std::string::npos)
    return std::unexpected(Error::wrapped("path contains a NUL byte"));
  // This turns off SQLite's own locking of the connection, so two threads must not use it at the
  // same time.
  int flags = SQLITE_OPEN_NOMUTEX;
  switch (mode) {
    case OpenMode::ReadWriteCreate: flags |= SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE; break;
    case OpenMode::ReadWrite: flags |= SQLITE_OPEN_READWRITE; break;
    case OpenMode::ReadOnly: flags |= SQLITE_OPEN_READONLY; break;
  }
  if (links == Links::Refuse) flags |= SQLITE_OPEN_NOFOLLOW;
  sqlite3* db = nullptr;
  int code = sqlite3_open_v2(name.c_str(), &db, flags, nullptr);
  if (code != SQLITE_OK) {
    // A failed opening can still leave a handle, which holds the message; it is read before the
    // handle is closed.
    Error error = error_of(db, code);
    sqlite3_close_v2(db);
    return std::unexpected(std::move(error));
  }
  sqlite3_extended_result_codes(db, 1);
  sqlite3_busy_timeout(db, kBusyTimeoutMs);
  return Connection(db);
}

Connection& Connection::operator=(Connection&& other) noexcept {
  if (this != &other) {
    sqlite3_close_v2(db_);
    db_ = std::exchange(other.db_, nullptr);
  }
  return *this;
}

// Unlike sqlite3_close, this form accepts statements that are still alive and frees the connection
// once the last one is finalized.
Connection::~Connection() { sqlite3_close_v2(db_); }

Error Connection::last_error() const { return error_of(db_, SQLITE_ERROR); }

Result<void> Connection::execute_batch(std::string_view sql) {
  // sqlite3_exec needs a terminating NUL, which a view does not promise.
  std::string text(sql);
  char* message = nullptr;
  int code = sqlite3_exec(db_, text.c_str(), nullptr, nullptr, &message);
  if (code == SQLITE_OK) return {};
  std::string what = message ? message : sqlite3_errstr(code);
  sqlite3_free(message);
  return std::unexpected(Error::from_sqlite(sqlite3_extended_errcode(db_), std::move(what)));
}

Result<Statement> Connection::prepare(std::string_view sql) {
  sqlite3_stmt* stmt = nullptr;
  int code = sqlite3_prepare_v2(db_, sql.data(), static_cast<int>(sql.size()), &stmt, nullptr);
  if (code != SQLITE_OK) return std::unexpected(error_of(db_, code));
  // Blank or comment-only text compiles without an error but yields no statement, so it is
  // reported here rather than at the first step.
  if (!stmt) return std::unexpected(Error::from_sqlite(SQLITE_MISUSE, "empty statement"));
  return Statement(stmt);
}

int64_t Connection::last_insert_rowid() const { return sqlite3_last_insert_rowid(db_); }

Result<void> Connection::close() {
  if (!db_) return {};
  // Fails as busy while a statement is not finalized; `db_` is then kept, so the caller can
  // finalize it and close again.
  int code = sqlite3_close(db_);
  if (code != SQLITE_OK) return std::unexpected(error_of(db_, code));
  db_ = nullptr;
  return {};
}

// ---- Transaction

Result<Transaction> Transaction::begin(Connection& connection) {
  if (auto begun = connection.execute_batch("BEGIN TRANSACTION"); !begun)
    return std::unexpected(begun.error());
  // The transaction keeps the connection's address, so the connection must not be moved or
  // destroyed before the transaction ends.
  return Transaction(connection);
}

Transaction::~Transaction() {
  if (connection_) (void)connection_->execute_batch("ROLLBACK");
}

Result<void> Transaction::commit() {
  // A failed COMMIT can leave the transaction open; the destructor then rolls it back.
  auto done = connection_->execute_batch("COMMIT");
  // Clearing the pointer marks the transaction as ended, so the destructor leaves it alone.
  if (done) connection_ = nullptr;
  return done;
}

Result<void> Transaction::rollback() {
  // The pointer is cleared before the statement runs, so the destructor does not try again even if
  // this rollback fails.
  return std::exchange(connection_, nullptr)->execute_batch("ROLLBACK");
}

}  // namespace qb::sql

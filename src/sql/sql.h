// A thin layer over SQLite: connections, prepared statements, typed column
// reads and transactions, with errors as values.
//
// Every connection waits up to 5000 ms for a lock held by another connection.
// Column reads are strict: reading a column as the wrong type is an error,
// never a silent conversion.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

namespace qb::sql {

// The error value of the database layer.
class Error {
 public:
  enum class Kind {
    Sqlite,             // reported by SQLite, shown with SQLite's message
    NoRows,             // "Query returned no rows"
    NotReadOnly,        // "Query is not read-only"; also the cache's integrity failure
    InvalidColumnType,  // a column read as a type it does not hold
    Wrapped,            // an I/O or YAML failure, shown with its own text
  };

  static Error from_sqlite(int code, std::string message);
  static Error no_rows();
  static Error not_read_only();
  static Error invalid_column_type(int index, std::string_view name, int sqlite_type);
  static Error wrapped(std::string text);

  Kind kind() const { return kind_; }
  // SQLite's extended result code for `Kind::Sqlite`, else 0.
  int sqlite_code() const { return code_; }
  // The display text.
  const std::string& message() const { return message_; }

  bool operator==(const Error&) const = default;

 private:
  Error(Kind kind, int code, std::string message)
      : kind_(kind), code_(code), message_(std::move(message)) {}
  Kind kind_;
  int code_;
  std::string message_;
};

template <class T>
using Result = std::expected<T, Error>;

// One result row of a stepped statement; valid until the next step.
class Row {
 public:
  explicit Row(sqlite3_stmt* stmt) : stmt_(stmt) {}

  // SQLITE_INTEGER, SQLITE_FLOAT, SQLITE_TEXT, SQLITE_BLOB or SQLITE_NULL.
  int type(int index) const;
  Result<int64_t> int64(int index) const;
  Result<std::optional<int64_t>> optional_int64(int index) const;
  Result<double> real(int index) const;
  Result<std::optional<double>> optional_real(int index) const;
  Result<std::string> text(int index) const;
  Result<std::optional<std::string>> optional_text(int index) const;

 private:
  Error wrong_type(int index) const;
  sqlite3_stmt* stmt_;
};

class Statement {
 public:
  Statement(Statement&& other) noexcept : stmt_(std::exchange(other.stmt_, nullptr)) {}
  Statement& operator=(Statement&& other) noexcept;
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  ~Statement();

  // Parameters are numbered from 1, as in "?1".
  Result<void> bind(int index, std::nullptr_t);
  Result<void> bind(int index, std::nullopt_t) { return bind(index, nullptr); }
  Result<void> bind(int index, int64_t value);
  Result<void> bind(int index, int value) { return bind(index, static_cast<int64_t>(value)); }
  Result<void> bind(int index, bool value) { return bind(index, static_cast<int64_t>(value)); }
  Result<void> bind(int index, double value);
  Result<void> bind(int index, std::string_view value);
  Result<void> bind(int index, const char* value) { return bind(index, std::string_view(value)); }
  Result<void> bind(int index, const std::string& value) { return bind(index, std::string_view(value)); }
  template <class T>
  Result<void> bind(int index, const std::optional<T>& value) {
    return value ? bind(index, *value) : bind(index, nullptr);
  }

  // Binds the arguments to ?1, ?2, ... in order.
  template <class... Args>
  Result<void> bind_all(const Args&... args) {
    int index = 0;
    Result<void> result;
    ((result = result ? bind(++index, args) : result), ...);
    return result;
  }

  // Steps once: true when a row is ready (read it with `row()`), false when done.
  Result<bool> step();
  Row row() const { return Row(stmt_); }
  Result<void> reset();

  // Steps to the end; returns the number of rows changed.
  Result<int64_t> execute();

  // Steps to the end, mapping each row with `map(const Row&) -> Result<T>`.
  // The first row that fails to map fails the whole call.
  template <class Map>
  auto collect(Map map) -> Result<std::vector<typename std::invoke_result_t<Map, const Row&>::value_type>> {
    std::vector<typename std::invoke_result_t<Map, const Row&>::value_type> rows;
    while (true) {
      auto more = step();
      if (!more) return std::unexpected(more.error());
      if (!*more) return rows;
      auto value = map(row());
      if (!value) return std::unexpected(value.error());
      rows.push_back(std::move(*value));
    }
  }

  // The first row mapped with `map`, or `Error::no_rows()` when there is none.
  template <class Map>
  auto first(Map map) -> std::invoke_result_t<Map, const Row&> {
    auto more = step();
    if (!more) return std::unexpected(more.error());
    if (!*more) return std::unexpected(Error::no_rows());
    return map(row());
  }

 private:
  friend class Connection;
  explicit Statement(sqlite3_stmt* stmt) : stmt_(stmt) {}
  Error last_error() const;
  sqlite3_stmt* stmt_;
};

enum class OpenMode { ReadWriteCreate, ReadWrite, ReadOnly };
// Whether the path may pass through symbolic links. By default it may not:
// a link anywhere in it fails the opening (SQLite's "unable to open database
// file"), so a file is never written through a link another program or a
// synced folder left; a caller that means to follow them says so.
enum class Links { Refuse, Follow };

class Connection {
 public:
  // Opens the database file (created when missing in ReadWriteCreate mode).
  static Result<Connection> open(const std::filesystem::path& path, OpenMode mode = OpenMode::ReadWriteCreate,
                                 Links links = Links::Refuse);

  Connection(Connection&& other) noexcept : db_(std::exchange(other.db_, nullptr)) {}
  Connection& operator=(Connection&& other) noexcept;
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;
  ~Connection();

  // Runs statements separated by semicolons, without parameters.
  Result<void> execute_batch(std::string_view sql);
  Result<Statement> prepare(std::string_view sql);

  // Prepares, binds ?1... to `args` and runs one statement; returns the
  // number of rows changed.
  template <class... Args>
  Result<int64_t> execute(std::string_view sql, const Args&... args) {
    auto stmt = prepare(sql);
    if (!stmt) return std::unexpected(stmt.error());
    if (auto bound = stmt->bind_all(args...); !bound) return std::unexpected(bound.error());
    return stmt->execute();
  }

  // Prepares and binds like `execute`, then maps the first row (no row:
  // "Query returned no rows").
  template <class Map, class... Args>
  auto query_row(std::string_view sql, Map map, const Args&... args)
      -> std::invoke_result_t<Map, const Row&> {
    auto stmt = prepare(sql);
    if (!stmt) return std::unexpected(stmt.error());
    if (auto bound = stmt->bind_all(args...); !bound) return std::unexpected(bound.error());
    return stmt->first(map);
  }

  int64_t last_insert_rowid() const;
  // Closes now and reports a failure; the destructor closes silently.
  Result<void> close();
  sqlite3* raw() const { return db_; }

 private:
  explicit Connection(sqlite3* db) : db_(db) {}
  Error last_error() const;
  sqlite3* db_;
};

// A transaction that rolls back unless committed.
class Transaction {
 public:
  static Result<Transaction> begin(Connection& connection);
  Transaction(Transaction&& other) noexcept
      : connection_(std::exchange(other.connection_, nullptr)) {}
  Transaction& operator=(Transaction&&) = delete;
  ~Transaction();

  Result<void> commit();
  Result<void> rollback();

 private:
  explicit Transaction(Connection& connection) : connection_(&connection) {}
  Connection* connection_;
};

}  // namespace qb::sql

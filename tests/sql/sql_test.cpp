/*
 * Exercises the SQLite wrapper against real database files in temporary folders. The fixture opens
 * a connection and creates one table, which the typed-column, error and transaction tests fill and
 * query through `query_row`, `execute` or `prepare`. Row callbacks turn a row into a result, and a
 * refused column read comes back as the error of the whole query. The connection tests open their
 * own files instead, because they check the opening itself: bad paths, junk content, links and the
 * busy time-out.
 */
#include "sql/sql.h"

#include <gtest/gtest.h>

#include "support/temp_dir.h"

namespace qb::sql {
namespace {

class SqlTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fatal assertion in `SetUp` keeps the test body from running, so the tests can dereference
    // `db_` without checking it.
    auto opened = Connection::open(dir_ / "test.db");
    ASSERT_TRUE(opened) << opened.error().message();
    db_.emplace(std::move(*opened));
    ASSERT_TRUE(db_->execute_batch("CREATE TABLE t (id INTEGER PRIMARY KEY, name TEXT, score REAL, note TEXT)"));
  }
  // Members are destroyed in reverse order of declaration, so `db_` goes before `dir_`; keep this
  // order so that the connection is gone before its directory object.
  test::TempDir dir_;
  std::optional<Connection> db_;
};

TEST(SqlError, FixedDisplayTexts) {
  EXPECT_EQ(Error::no_rows().message(), "Query returned no rows");
  EXPECT_EQ(Error::not_read_only().message(), "Query is not read-only");
  EXPECT_EQ(Error::not_read_only().kind(), Error::Kind::NotReadOnly);
  EXPECT_EQ(Error::wrapped("Permission denied (os error 13)").message(), "Permission denied (os error 13)");
  EXPECT_EQ(Error::invalid_column_type(1, "name", SQLITE_INTEGER).message(),
            "Invalid column type Integer at index: 1, name: name");
}

TEST_F(SqlTest, BindsAndReadsTypedColumns) {
  // The name is UTF-8 with a two-byte last letter, and the empty optional is bound as NULL; both
  // must come back unchanged.
  ASSERT_TRUE(db_->execute("INSERT INTO t (name, score, note) VALUES (?1, ?2, ?3)", "caf\xC3\xA9", 2.5,
                           std::optional<std::string>()));
  auto row = db_->query_row(
      "SELECT id, name, score, note FROM t", [](const Row& r) -> Result<std::tuple<int64_t, std::string, double,
                                                                             std::optional<std::string>>> {
        auto id = r.int64(0);
        auto name = r.text(1);
        auto score = r.real(2);
        auto note = r.optional_text(3);
        // `!note` asks whether the read failed, not whether the column was NULL: a NULL gives a
        // successful result that holds an empty optional.
        if (!id || !name || !score || !note) return std::unexpected(Error::no_rows());
        return std::tuple(*id, *name, *score, *note);
      });
  ASSERT_TRUE(row) << row.error().message();
  EXPECT_EQ(std::get<1>(*row), "caf\xC3\xA9");
  EXPECT_EQ(std::get<2>(*row), 2.5);
  EXPECT_FALSE(std::get<3>(*row));
}

TEST_F(SqlTest, WrongColumnTypeIsAnErrorNotAConversion) {
  // The text looks like a number on purpose: SQLite's own column functions would convert it to 42,
  // while the wrapper must report the stored type. The omitted `note` is NULL and serves the
  // second half.
  ASSERT_TRUE(db_->execute("INSERT INTO t (name) VALUES (?1)", "42"));
  auto as_int = db_->query_row("SELECT name FROM t", [](const Row& r) { return r.int64(0); });
  ASSERT_FALSE(as_int);
  EXPECT_EQ(as_int.error().kind(), Error::Kind::InvalidColumnType);
  EXPECT_EQ(as_int.error().message(), "Invalid column type Text at index: 0, name: name");
  auto null_as_text = db_->query_row("SELECT note FROM t", [](const Row& r) { return r.text(0); });
  ASSERT_FALSE(null_as_text);
  EXPECT_EQ(null_as_text.error().message(), "Invalid column type Null at index: 0, name: note");
}

TEST_F(SqlTest, NoRowAndSqliteMessages) {
  // Values to bind follow the callback in the argument list, so 7 goes to `?1`; the table is
  // empty, so no row can match.
  auto none = db_->query_row("SELECT id FROM t WHERE id = ?1", [](const Row& r) { return r.int64(0); },
                             int64_t{7});
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().kind(), Error::Kind::NoRows);
  auto bad = db_->execute("INSERT INTO missing VALUES (1)");
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().kind(), Error::Kind::Sqlite);
  EXPECT_EQ(bad.error().message(), "no such table: missing");
}

TEST_F(SqlTest, TransactionRollsBackUnlessCommitted) {
  {
    auto tx = Transaction::begin(*db_);
    ASSERT_TRUE(tx);
    // The block ends without a commit, so the destruction of `tx` has to undo this insert before
    // the next transaction begins.
    ASSERT_TRUE(db_->execute("INSERT INTO t (name) VALUES ('dropped')"));
  }
  {
    auto tx = Transaction::begin(*db_);
    ASSERT_TRUE(db_->execute("INSERT INTO t (name) VALUES ('kept')"));
    ASSERT_TRUE(tx->commit());
  }
  auto names = db_->prepare("SELECT name FROM t");
  ASSERT_TRUE(names);
  auto all = names->collect([](const Row& r) { return r.text(0); });
  ASSERT_TRUE(all);
  // Comparing the whole list proves both halves at once: the committed row is there and the
  // uncommitted one is not.
  EXPECT_EQ(*all, std::vector<std::string>{"kept"});
}

TEST(SqlConnection, OpenFailuresCarrySqliteMessages) {
  test::TempDir dir;
  auto missing_folder = Connection::open(dir / "no/such/folder/x.db");
  ASSERT_FALSE(missing_folder);
  EXPECT_EQ(missing_folder.error().message(), "unable to open database file");

  test::write_file(dir / "junk.db", std::string(4096, 'x'));
  auto junk = Connection::open(dir / "junk.db");
  ASSERT_TRUE(junk);  // SQLite reads the header lazily
  // The first statement that needs the file's content is where the 4096 bytes of `x` are found to
  // have no SQLite header.
  auto query = junk->execute_batch("SELECT * FROM sqlite_master");
  ASSERT_FALSE(query);
  EXPECT_EQ(query.error().message(), "file is not a database");

  // The explicit length 3 keeps the NUL inside the path; built from the bare literal, the string
  // would end after `a`.
  auto nul = Connection::open(std::string("a\0b", 3));
  EXPECT_FALSE(nul);
}

// A path through a link is refused unless the caller says to follow it,
// and then the file the link names is the one opened.
TEST(SqlConnection, ALinkInThePathIsFollowedOnlyWhenAskedFor) {
  test::TempDir dir;
  std::filesystem::create_directory(dir / "real");
  // The temporary connection is destroyed at the end of this statement, leaving a file with a
  // known table for the links to reach.
  ASSERT_TRUE(Connection::open(dir / "real" / "x.db")->execute_batch("CREATE TABLE theirs (x)"));
  std::filesystem::create_symlink(dir / "real" / "x.db", dir / "file-link.db");
  std::filesystem::create_directory_symlink(dir / "real", dir / "folder-link");
  // One path has the link as its last component, the other as a folder on the way.
  for (const auto& path : {dir / "file-link.db", dir / "folder-link" / "x.db"}) {
    SCOPED_TRACE(path.string());
    auto refused = Connection::open(path);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message(), "unable to open database file");
    auto followed = Connection::open(path, OpenMode::ReadWrite, Links::Follow);
    ASSERT_TRUE(followed) << followed.error().message();
    // The table exists only in the real file, so selecting from it shows that the link's target
    // was opened and not a new, empty database.
    EXPECT_TRUE(followed->execute_batch("SELECT * FROM theirs"));
  }
}

TEST(SqlConnection, WaitsForAnotherWriter) {
  test::TempDir dir;
  auto first = Connection::open(dir / "shared.db");
  auto second = Connection::open(dir / "shared.db");
  ASSERT_TRUE(first && second);
  ASSERT_TRUE(first->execute_batch("CREATE TABLE t (x)"));
  auto timeout = second->query_row("PRAGMA busy_timeout", [](const Row& r) { return r.int64(0); });
  ASSERT_TRUE(timeout);
  EXPECT_EQ(*timeout, 5000);
}

}  // namespace
}  // namespace qb::sql

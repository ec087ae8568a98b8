/*
 * Runs the prompt database against a real SQLite file in a temporary folder and pins what it
 * stores, returns and reports as errors. Tests work through Database and, where they need a state
 * or a view it does not give them, through a separate sql::Connection on the same file. Time comes
 * from a fixed clock that tests advance by hand, so expected timestamps are exact. Schema and
 * error texts are compared literally, so rewording either one fails here.
 */
#include "legacy_db/database.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <regex>

#include "support/captured_lines.h"
#include "support/temp_dir.h"

namespace qb::legacy_db {
namespace {

using ::testing::ElementsAre;

// The clock starts here, so a new row's created_at and modified_at both equal it until a test
// advances the clock.
constexpr int64_t kNow = 1'700'000'000;

class DatabaseTest : public ::testing::Test {
 protected:
  std::filesystem::path file() const { return dir_ / "quillbeacon.db"; }

  // Every call opens the same path, so a second one in a test sees the rows and schema that the
  // first one left.
  Database open() {
    auto database = Database::open(file());
    // ASSERT_TRUE cannot be used here: it returns without a value, and this function returns a
    // Database.
    EXPECT_TRUE(database) << database.error().message();
    return std::move(*database);
  }

  // A second connection, as another program would write the file.
  void execute_raw(std::string_view statement) {
    auto connection = sql::Connection::open(file());
    ASSERT_TRUE(connection);
    auto done = connection->execute_batch(statement);
    ASSERT_TRUE(done) << done.error().message();
  }

  // Gives one "name: sql" line for each table and index in SQLite's catalogue. The coalesce
  // matters because an automatic index has NULL for its SQL, and NULL joined to text would make
  // the whole line NULL.
  std::vector<std::string> schema() {
    auto connection = sql::Connection::open(file());
    auto statement = connection->prepare("SELECT name || ': ' || coalesce(sql, '') FROM sqlite_master ORDER BY name");
    return *statement->collect([](const sql::Row& row) { return row.text(0); });
  }

  test::TempDir dir_;
  // Database::open is handed no clock, yet the timestamps of its rows follow this one.
  test::FixedClock clock_{kNow};
};

TEST_F(DatabaseTest, OpeningCreatesTheTableAndIndexOnceAndKeepsThem) {
  // SQLite keeps the CREATE text as it was written, line breaks and indentation included, so even
  // reindenting the statement in the database code changes these strings.
  std::vector<std::string> expected = {
      "idx_prompts_favorite_title: CREATE INDEX idx_prompts_favorite_title\n"
      "             ON prompts(is_favorite DESC, title COLLATE NOCASE)",
      "prompts: CREATE TABLE prompts (\n"
      "                id TEXT PRIMARY KEY,\n"
      "                title TEXT NOT NULL,\n"
      "                body TEXT NOT NULL,\n"
      "                is_favorite INTEGER NOT NULL DEFAULT 0,\n"
      "                usage_count INTEGER NOT NULL DEFAULT 0,\n"
      "                created_at INTEGER NOT NULL,\n"
      "                modified_at INTEGER NOT NULL,\n"
      "                last_used_at INTEGER\n"
      "            )",
      // The primary key's own index.
      "sqlite_autoindex_prompts_1: ",
  };
  {
    // The block ends this Database before the next one opens, so the row counted at the end has
    // survived a close.
    auto first = open();
    EXPECT_EQ(*first.count_prompts(), 0);
    ASSERT_TRUE(first.create_prompt("kept", "body"));
  }
  EXPECT_EQ(schema(), expected);
  auto second = open();
  EXPECT_EQ(schema(), expected);
  EXPECT_EQ(*second.count_prompts(), 1);
}

TEST_F(DatabaseTest, OpeningFailsWithTheLibrarysText) {
  // SQLite knows its files by a signature in the header; this file is long enough to have a
  // header, but the signature is wrong.
  test::write_file(dir_ / "not-a-database.db", std::string(4096, 'x'));
  // The second case uses this file as if it were a folder, so nothing can be opened or created
  // below it.
  test::write_file(dir_ / "plain-file", "x");
  struct Case {
    std::filesystem::path path;
    std::string message;
  } cases[] = {
      {dir_ / "not-a-database.db", "file is not a database"},
      {dir_ / "plain-file" / "quillbeacon.db", "unable to open database file"},
  };
  for (const auto& c : cases) {
    auto database = Database::open(c.path);
    ASSERT_FALSE(database) << c.path;
    EXPECT_EQ(database.error().message(), c.message);
  }
}

TEST_F(DatabaseTest, NewPromptHasItsDefaultsAndJsonKeysInOrder) {
  auto database = open();
  auto prompt = database.create_prompt("", "Body text");
  ASSERT_TRUE(prompt) << prompt.error().message();
  // The 4 that opens the third group and the 8, 9, a or b that opens the fourth mark a random,
  // version 4 UUID.
  EXPECT_TRUE(std::regex_match(prompt->id, std::regex("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}")))
      << prompt->id;
  EXPECT_EQ(prompt->title, "");
  // ordered_json keeps keys in insertion order, so this pins their order too. A prompt never used
  // has a null last_used_at; the key is not left out.
  EXPECT_EQ(nlohmann::ordered_json(*prompt).dump(),
            R"({"id":")" + prompt->id +
                R"(","title":"","body":"Body text","is_favorite":false,"usage_count":0,)"
                R"("created_at":1700000000,"modified_at":1700000000,"last_used_at":null})");
  EXPECT_EQ(*database.get_prompt(prompt->id), *prompt);
}

TEST_F(DatabaseTest, ChangesTouchOnlyTheirColumns) {
  auto database = open();
  auto created = *database.create_prompt("Title", "Body");

  // The clock moves before each change, so a timestamp tells which one wrote it: the use at +60,
  // the first toggle at +120, the update at +180.
  clock_.advance(60);
  auto used = database.increment_usage(created.id);
  ASSERT_TRUE(used);
  EXPECT_EQ(used->usage_count, 1);
  EXPECT_EQ(used->last_used_at, kNow + 60);
  // Using a prompt does not count as modifying it.
  EXPECT_EQ(used->modified_at, kNow);

  clock_.advance(60);
  auto favorite = *database.toggle_favorite(created.id);
  EXPECT_TRUE(favorite.is_favorite);

  clock_.advance(60);
  auto updated = database.update_prompt(created.id, "New title", "New body");
  ASSERT_TRUE(updated);
  // Starting from the row as the toggle left it puts the other columns under test as well:
  // usage_count must still be 1 and last_used_at still kNow + 60.
  Prompt expected = favorite;
  expected.title = "New title";
  expected.body = "New body";
  expected.modified_at = kNow + 180;
  EXPECT_EQ(*updated, expected);

  EXPECT_FALSE(database.toggle_favorite(created.id)->is_favorite);
}

TEST_F(DatabaseTest, ToggleTreatsAnyNonZeroFlagAsFavourite) {
  auto database = open();
  auto created = *database.create_prompt("Title", "Body");
  // The column has no check, so another program can store 5. The toggles must then give false and
  // true; computing 1 - 5 would store -4, which still reads as true.
  execute_raw("UPDATE prompts SET is_favorite = 5");
  EXPECT_TRUE(database.get_prompt(created.id)->is_favorite);
  EXPECT_FALSE(database.toggle_favorite(created.id)->is_favorite);
  EXPECT_TRUE(database.toggle_favorite(created.id)->is_favorite);
}

TEST_F(DatabaseTest, ListPutsFavouritesFirstThenTitlesWithAsciiCaseFolded) {
  auto database = open();
  for (auto title : {"beta", "zeta", "Alpha", "alpha2", "\xC3\x84pfel"}) ASSERT_TRUE(database.create_prompt(title, ""));
  // By title zeta would come after the other ASCII names, so only the flag can put it first.
  execute_raw("UPDATE prompts SET is_favorite = 1 WHERE title = 'zeta'");
  auto prompts = database.list_prompts();
  ASSERT_TRUE(prompts) << prompts.error().message();
  std::vector<std::string> titles;
  for (const auto& prompt : *prompts) titles.push_back(prompt.title);
  // NOCASE folds only ASCII, so the non-ASCII letter sorts after every ASCII one.
  EXPECT_THAT(titles, ElementsAre("zeta", "Alpha", "alpha2", "beta", "\xC3\x84pfel"));
}

TEST_F(DatabaseTest, UnknownIdFailsWithNoRowsExceptForDelete) {
  auto database = open();
  // With a row present, the failures below come from the id and not from an empty table.
  ASSERT_TRUE(database.create_prompt("Title", "Body"));
  const std::string unknown = "00000000-0000-4000-8000-000000000000";
  std::pair<std::string_view, std::function<sql::Result<Prompt>()>> cases[] = {
      {"get_prompt", [&] { return database.get_prompt(unknown); }},
      {"update_prompt", [&] { return database.update_prompt(unknown, "t", "b"); }},
      {"toggle_favorite", [&] { return database.toggle_favorite(unknown); }},
      {"increment_usage", [&] { return database.increment_usage(unknown); }},
  };
  for (const auto& [name, operation] : cases) {
    auto result = operation();
    ASSERT_FALSE(result) << name;
    EXPECT_EQ(result.error().kind(), sql::Error::Kind::NoRows) << name;
    EXPECT_EQ(result.error().message(), "Query returned no rows") << name;
  }
  // Deleting is idempotent: an id that matches nothing is a success, and the existing row stays.
  EXPECT_TRUE(database.delete_prompt(unknown));
  EXPECT_EQ(*database.count_prompts(), 1);
}

TEST_F(DatabaseTest, DeleteRemovesTheRow) {
  auto database = open();
  auto kept = *database.create_prompt("Kept", "");
  auto gone = *database.create_prompt("Gone", "");
  ASSERT_TRUE(database.delete_prompt(gone.id));
  EXPECT_EQ(*database.list_prompts(), std::vector<Prompt>{kept});
}

TEST_F(DatabaseTest, TextInAnIntegerColumnFailsListAndReadsButNotTheChange) {
  auto database = open();
  auto damaged = *database.create_prompt("Damaged", "");
  ASSERT_TRUE(database.create_prompt("Fine", ""));
  // INTEGER is only an affinity in SQLite: text that does not look like a number is stored as
  // text, and NOT NULL does not object.
  execute_raw("UPDATE prompts SET usage_count = 'many' WHERE title = 'Damaged'");

  // One unreadable row fails the whole list; the good row is not returned on its own.
  auto list = database.list_prompts();
  ASSERT_FALSE(list);
  EXPECT_EQ(list.error().kind(), sql::Error::Kind::InvalidColumnType);
  // The index counts from zero: id, title, body and is_favorite are 0 to 3, so usage_count is 4.
  EXPECT_EQ(list.error().message(), "Invalid column type Text at index: 4, name: usage_count");
  EXPECT_EQ(database.get_prompt(damaged.id).error(), list.error());

  // The flag flips although the re-read fails.
  EXPECT_EQ(database.toggle_favorite(damaged.id).error(), list.error());
  // Selects the flag alone through a plain connection, because reading the full prompt would fail
  // on usage_count again.
  auto connection = sql::Connection::open(file());
  EXPECT_EQ(*connection->query_row("SELECT is_favorite FROM prompts WHERE title = 'Damaged'",
                                   [](const sql::Row& row) { return row.int64(0); }),
            1);
}

}  // namespace
}  // namespace qb::legacy_db

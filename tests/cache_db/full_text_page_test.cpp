/*
 * Checks that full_text_page returns the same rows, in the same order, as a reference SQL
 * statement run on the same SQLite file. The fixture fills a new database through CacheDatabase
 * for each test, and the tests then read it over their own connection. One test compares the two
 * results over a table of queries, limits and offsets. The other pins literal results, so that the
 * comparison cannot pass on data that lacks ties, marks or cut snippets.
 */
#include "cache_db/full_text_page.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "support/reference_search.h"
#include "support/temp_dir.h"

namespace qb::cache_db {
namespace {

// Prompts with shared words, so one- and two-letter prefixes match most of
// them, a few exact twins (equal scores), and titles and bodies with
// quotes, hyphens and text beyond ASCII.
std::vector<std::array<std::string, 2>> prompts() {
  // "act" stands twice among the 30 entries, so it is drawn twice as often as the others.
  static constexpr std::string_view kWords[] = {
      "write", "writer", "writing", "the", "a", "an", "story", "translate", "translator", "english",
      "python", "developer", "explain", "act", "as", "interview", "marketing", "email", "plan", "data",
      "database", "review", "code", "act", "with", "words", "short", "answer", "every", "question"};
  // The fixed seed repeats the same rows on every run with a given standard library.
  std::mt19937 random(11);
  std::uniform_int_distribution<size_t> pick(0, std::size(kWords) - 1);
  std::uniform_int_distribution<size_t> length(3, 120);
  std::vector<std::array<std::string, 2>> rows;
  for (int i = 0; i < 180; ++i) {
    auto words = [&](size_t count) {
      std::string text;
      for (size_t w = 0; w < count; ++w) text += std::string(w ? " " : "") + std::string(kWords[pick(random)]);
      return text;
    };
    // Braced initialisers run left to right, so the title draws before the body and the random
    // sequence stays in a defined order. Titles have one to four words.
    rows.push_back({words(1 + i % 4), words(length(random))});
  }
  rows.push_back({"Twin", "the same words in the same order"});
  rows.push_back({"Twin", "the same words in the same order"});
  rows.push_back({"E-mail writer", "Write an e-mail to say \"hello\" and a\"b"});
  rows.push_back({"Café crème", "Décrivez le café: crème, sucre, et « thé »"});
  rows.push_back({"日本語の翻訳", "日本語 を 英語 に 翻訳 して ください"});
  rows.push_back({"Ünïcödé", "Grüße aus München, straße und STRASSE"});
  return rows;
}

class FullTextPageTest : public ::testing::Test {
 protected:
  // A failed ASSERT here makes GoogleTest skip the test body, so no test runs on a half-filled
  // database.
  void SetUp() override {
    auto cache = CacheDatabase::open(path_);
    ASSERT_TRUE(cache) << cache.error().message();
    auto rows = prompts();
    std::vector<BatchEntry> entries;
    std::vector<std::string> names;
    names.reserve(rows.size());
    // All names exist before the first entry is built, so no later growth can move a string that
    // an entry refers to.
    for (size_t i = 0; i < rows.size(); ++i) names.push_back("p" + std::to_string(i) + ".md");
    const std::string hash(64, 'a');
    for (size_t i = 0; i < rows.size(); ++i)
      entries.push_back({names[i], rows[i][0], rows[i][1], hash, 100 + static_cast<int64_t>(i),
                         200, i % 7 == 0, std::nullopt});
    ASSERT_TRUE(cache->batch_insert_files(entries));
    ASSERT_TRUE(cache->increment_usage_count("p3.md"));
  }

  // EXPECT is used because ASSERT needs a void function. A failed collect is reported and yields
  // an empty list.
  std::vector<FileMetadata> reference(sql::Connection& connection, const std::string& expression,
                                      const std::string& limit, const std::string& offset) {
    auto statement = connection.prepare(test::kReferencePage);
    EXPECT_TRUE(statement);
    EXPECT_TRUE(statement->bind_all(expression, limit, offset, "64"));
    auto rows = statement->collect(ranked_file_metadata_from_row);
    EXPECT_TRUE(rows) << rows.error().message();
    return rows.value_or(std::vector<FileMetadata>());
  }

  test::TempDir dir_;
  // Must stay below dir_, since members initialise in declaration order.
  std::filesystem::path path_ = dir_ / "cache.db";
};

TEST_F(FullTextPageTest, GivesTheRowsMarksAndSnippetsOfTheOneStatementPage) {
  struct Case {
    std::string query;
    std::string limit;
    std::string offset;
  };
  // In SQLite a limit of -1 means no limit. The offset 100000 lies far beyond the 186 rows, and no
  // row contains "zzqqx".
  const Case cases[] = {
      {"a", "20", "0"},          {"a", "20", "20"},        {"w", "20", "40"},       {"wr", "20", "0"},
      {"the", "20", "0"},        {"the", "-1", "0"},       {"developer e", "20", "0"},
      {"act as", "5", "3"},      {"e-mail", "20", "0"},    {"\"hello\"", "20", "0"}, {"a\"b", "20", "0"},
      {"café", "20", "0"},       {"crème thé", "20", "0"}, {"日本語", "20", "0"},   {"grüße", "20", "0"},
      {"same words", "20", "0"}, {"zzqqx", "20", "0"},     {"a", "20", "100000"},   {"write", "0", "0"},
  };
  auto connection = sql::Connection::open(path_);
  ASSERT_TRUE(connection);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.query + " limit " + c.limit + " offset " + c.offset);
    std::string expression = escape_fts5_query(c.query);
    auto page = full_text_page(*connection, expression, c.limit, c.offset);
    ASSERT_TRUE(page) << page.error().message();
    // Vector equality also compares order, so rows with equal scores must come out in the same
    // sequence.
    EXPECT_EQ(*page, reference(*connection, expression, c.limit, c.offset));
  }
}

// The fixture itself must reach the paths the comparison is about.
TEST_F(FullTextPageTest, TheFixtureHasMarksSnippetsTiesAndEmptyPages) {
  auto connection = sql::Connection::open(path_);
  ASSERT_TRUE(connection);
  // "same" occurs only in the two twin rows, whose identical text must give exactly equal ranks.
  auto twins = full_text_page(*connection, escape_fts5_query("same words"), "20", "0");
  ASSERT_TRUE(twins);
  ASSERT_GE(twins->size(), 2u);
  EXPECT_EQ((*twins)[0].rank, (*twins)[1].rank);
  EXPECT_EQ((*twins)[0].title, "Twin");

  auto cafe = full_text_page(*connection, escape_fts5_query("café"), "20", "0");
  ASSERT_TRUE(cafe);
  ASSERT_EQ(cafe->size(), 1u);
  // The mark keeps the stored capital although the query is lower case.
  EXPECT_EQ((*cafe)[0].title, "<mark>Café</mark> crème");
  EXPECT_EQ((*cafe)[0].body_preview, "Décrivez le <mark>café</mark>: crème, sucre, et « thé »");

  auto many = full_text_page(*connection, escape_fts5_query("a"), "-1", "0");
  ASSERT_TRUE(many);
  // Six of the 30 word entries begin with "a", so most random bodies match.
  EXPECT_GT(many->size(), 100u);
  EXPECT_TRUE(std::any_of(many->begin(), many->end(), [](const FileMetadata& row) {
    return row.body_preview.ends_with("...");  // a snippet cut short of a long body
  }));
  EXPECT_EQ(full_text_page(*connection, escape_fts5_query("a"), "20", "100000"), std::vector<FileMetadata>());
}

}  // namespace
}  // namespace qb::cache_db

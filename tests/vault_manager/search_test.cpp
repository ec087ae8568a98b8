/*
 * Runs the search of a vault manager over small vaults written to disk, checking row order, marked
 * titles, snippets, ranks, paging and totals. Each test writes its prompts first, then indexes
 * them, then queries through two helpers that turn a failed call into a test failure. The rows and
 * the total come from separate calls, so a limit or offset shapes the first and leaves the second
 * alone. The last two tests call the manager directly, since they need the error itself.
 */
#include "vault_fixture.h"

namespace qb::vault_manager {
namespace {

class SearchTest : public test::VaultFixture {
 protected:
  std::vector<cache_db::FileMetadata> search(const std::string& query, std::optional<int64_t> limit = std::nullopt,
                                   std::optional<int64_t> offset = std::nullopt) {
    auto rows = manager_->search_files(query, limit, offset);
    EXPECT_TRUE(rows) << query << ": " << rows.error().message();
    return rows.value_or(std::vector<cache_db::FileMetadata>{});
  }
  // Gives -1 on failure, which no real count can equal, so an error is not mistaken for zero hits.
  int64_t total(const std::string& query) {
    auto count = manager_->get_search_result_count(query);
    EXPECT_TRUE(count) << query << ": " << count.error().message();
    return count.value_or(-1);
  }
  // Must follow the writes: nothing watches the folder, so a prompt written later stays out of the
  // results. Until this runs, manager_ is empty and the helpers must not be used.
  void index() { manager_.emplace(start_indexed(test::without_watching())); }

  std::optional<VaultManager> manager_;
};

TEST_F(SearchTest, BlankQueriesBrowseFavouritesFirstThenTitles) {
  write_prompt("b.md", "---\ntitle: banana\n---\nfruit");
  write_prompt("a.md", "---\ntitle: Apple\n---\nfruit");
  write_prompt("c.md", "---\ntitle: cherry\n---\nfruit");
  write_prompt("z.md", "---\ntitle: zed\nis_favorite: true\n---\nletter");
  index();
  // Spaces and hyphens alone leave no term to match, so these queries list the whole vault and
  // carry no rank.
  for (std::string query : {"", "   ", "\t\n", "-", " - -- "}) {
    SCOPED_TRACE("[" + query + "]");
    auto rows = search(query);
    EXPECT_EQ(paths(rows), (std::vector<std::string>{"z.md", "a.md", "b.md", "c.md"}));
    for (const cache_db::FileMetadata& metadata : rows) EXPECT_EQ(metadata.rank, std::nullopt);
    EXPECT_EQ(rows[1].body_preview, "fruit");
    EXPECT_EQ(total(query), 4);
  }
  // Skips the favourite z.md and takes the next two; an offset past the four rows gives an empty
  // page, not an error.
  EXPECT_EQ(paths(search("", 2, 1)), (std::vector<std::string>{"a.md", "b.md"}));
  EXPECT_TRUE(search("", std::nullopt, 10).empty());
}

TEST_F(SearchTest, EachPieceIsAPrefixTerm) {
  write_prompt("hyphen.md", "Write an e-mail to the team");
  write_prompt("words.md", "An electronic mailbox is full");
  write_prompt("joined.md", "Send one email");
  index();
  // Splits into the prefixes "e" and "mail", both required: "electronic mailbox" matches, while
  // "email" has no word starting with "mail".
  auto rows = search("e-mail");
  EXPECT_EQ(rows.size(), 2u);
  for (const cache_db::FileMetadata& metadata : rows) EXPECT_NE(metadata.file_path, "joined.md");
  EXPECT_EQ(total("e-mail"), 2);
  EXPECT_EQ(total("-e-mail-"), 2);
  EXPECT_EQ(total("emai"), 1);
  // Quotes and FTS5 operators are taken as text: the count succeeds with 0 instead of failing on
  // query syntax.
  EXPECT_EQ(total("a\"b"), 0);
  EXPECT_EQ(total("NEAR("), 0);
}

TEST_F(SearchTest, HitsAreMarkedAndBodiesCutToASnippet) {
  std::string body;
  for (int i = 0; i < 150; ++i) body += "filler" + std::to_string(i) + " ";
  body += "needle ";
  for (int i = 0; i < 150; ++i) body += "padding" + std::to_string(i) + " ";
  write_prompt("long.md", "---\ntitle: Needle finder\n---\n" + body);
  index();

  auto rows = search("needl");
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].title, "<mark>Needle</mark> finder");
  const std::string& snippet = rows[0].body_preview;
  EXPECT_NE(snippet.find("<mark>needle</mark>"), std::string::npos) << snippet;
  EXPECT_TRUE(snippet.starts_with("...") && snippet.ends_with("...")) << snippet;
  size_t words = 0;
  // Counts spaces, so the number of words is one more.
  for (size_t at = 0; (at = snippet.find(' ', at)) != std::string::npos; ++at) ++words;
  EXPECT_LE(words + 1, 64u) << snippet;
  ASSERT_TRUE(rows[0].rank);
  // FTS5 ranks are negative, and the lower one is the better match.
  EXPECT_LT(*rows[0].rank, 0.0);
}

TEST_F(SearchTest, ATitleMatchOutranksABodyMatch) {
  // Keeps "zebra" rare, in 2 of 32 files, so that its matches carry real weight in the ranking.
  for (int i = 0; i < 30; ++i) write_prompt("filler" + std::to_string(i) + ".md", "plain words about nothing much");
  write_prompt("in-body.md", "---\ntitle: Animals\n---\nfacts about the zebra and more");
  write_prompt("in-title.md", "---\ntitle: Zebra\n---\nfacts about the animal and more");
  index();
  EXPECT_EQ(paths(search("zebra")), (std::vector<std::string>{"in-title.md", "in-body.md"}));
}

TEST_F(SearchTest, TermQueriesReturnTwentyHitsUnlessAskedOtherwise) {
  for (int i = 0; i < 25; ++i) write_prompt("p" + std::to_string(i) + ".md", "common text " + std::to_string(i));
  index();
  EXPECT_EQ(search("common").size(), 20u);
  EXPECT_EQ(search("common", 25).size(), 25u);
  // Only 5 of the 25 hits remain after the first 20.
  EXPECT_EQ(search("common", 10, 20).size(), 5u);
  EXPECT_TRUE(search("common", 10, 30).empty());
  EXPECT_EQ(total("common"), 25);
  // The default of twenty applies to term queries only; a blank one lists every file.
  EXPECT_EQ(search("").size(), 25u);
}

TEST_F(SearchTest, AStoppedSearchIsSuperseded) {
  for (int i = 0; i < 5; ++i) write_prompt("p" + std::to_string(i) + ".md", "common text");
  index();
  std::stop_source newer;
  // Stopped before the calls, so the outcome does not depend on timing.
  newer.request_stop();
  for (std::string query : {"common", ""}) {
    EXPECT_EQ(manager_->search_files(query, std::nullopt, std::nullopt, newer.get_token()).error().message(),
              "Search superseded");
    EXPECT_EQ(manager_->get_search_result_count(query, newer.get_token()).error().message(), "Search superseded");
  }
  // The stop belongs to the token, so the same manager still answers a later search.
  EXPECT_EQ(search("common").size(), 5u);
}

TEST_F(SearchTest, WithoutACacheBothFail) {
  manager_.emplace(start(test::without_watching()));
  EXPECT_EQ(manager_->search_files("x", std::nullopt, std::nullopt).error().message(), "No vault folder configured");
  EXPECT_EQ(manager_->get_search_result_count("").error().message(), "No vault folder configured");
}

}  // namespace
}  // namespace qb::vault_manager

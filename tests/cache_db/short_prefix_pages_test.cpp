#include <gtest/gtest.h>

#include <functional>
#include <random>

#include "cache_db/cache_db.h"
#include "support/reference_search.h"
#include "support/temp_dir.h"

namespace qb::cache_db {
namespace {

// Prompts whose words share their first letters, so the short prefixes
// match many of them with different scores, some titles beyond ASCII and
// two exact twins (equal scores).
std::vector<BatchEntry> prompts(std::vector<std::string>& texts) {
  static constexpr std::string_view kWords[] = {
      "apple", "ant", "axe", "write", "writer", "wren", "water", "the", "a", "an", "story", "stone",
      "Ápple", "Éclair", "éclat", "日本語", "日記", "translate", "trip", "tree", "python", "plan", "data"};
  std::mt19937 random(7);
  std::uniform_int_distribution<size_t> pick(0, std::size(kWords) - 1);
  std::uniform_int_distribution<size_t> length(2, 40);
  auto words = [&](size_t count) {
    std::string text;
    for (size_t w = 0; w < count; ++w) text += std::string(w ? " " : "") + std::string(kWords[pick(random)]);
    return text;
  };
  texts.clear();
  for (int i = 0; i < 60; ++i) {
    texts.push_back("p" + std::to_string(i) + ".md");
    texts.push_back(words(1 + i % 3));
    texts.push_back(words(length(random)));
  }
  for (int twin = 0; twin < 2; ++twin) {
    texts.push_back("twin" + std::to_string(twin) + ".md");
    texts.push_back("Twin");
    texts.push_back("the same words as the other twin");
  }
  static const std::string kHash(64, 'a');
  std::vector<BatchEntry> entries;
  for (size_t i = 0; i < texts.size(); i += 3)
    entries.push_back({texts[i], texts[i + 1], texts[i + 2], kHash, 100, 200, i % 21 == 0, std::nullopt});
  return entries;
}

class ShortPrefixPagesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::vector<std::string> texts;
    ASSERT_TRUE(cache_.batch_insert_files(prompts(texts)));
    ASSERT_TRUE(cache_.increment_usage_count("p4.md"));
  }

  static CacheDatabase open(const std::filesystem::path& path) {
    auto cache = CacheDatabase::open(path);
    if (!cache) std::abort();
    return std::move(*cache);
  }

  // Every page the plans list, as a builder would, on the cache's own connection.
  void build_pages() {
    for (PlanScope scope : {PlanScope::StoredPages, PlanScope::AllPrefixes}) {
      auto plan = cache_.plan_prefix_pages(scope, 1);
      ASSERT_TRUE(plan) << plan.error().message();
      if (!*plan) return;
      std::vector<PrefixPage> pages;
      for (const std::string& prefix : (*plan)->prefixes) {
        auto page = cache_.compute_prefix_page(prefix, (*plan)->version);
        ASSERT_TRUE(page && *page) << prefix;
        pages.push_back(std::move(**page));
      }
      ASSERT_EQ(cache_.store_prefix_pages((*plan)->version, pages, scope == PlanScope::AllPrefixes), true);
    }
  }

  bool pages_current() {
    auto plan = cache_.plan_prefix_pages(PlanScope::StoredPages, 1);
    EXPECT_TRUE(plan);
    return plan && !*plan;
  }

  // What the statements as first written give, on a connection of their own.
  std::vector<FileMetadata> reference(std::string_view query, int64_t limit, int64_t offset) {
    auto statement = raw_.prepare(test::kReferencePage);
    EXPECT_TRUE(statement);
    EXPECT_TRUE(statement->bind_all(escape_fts5_query(query), std::to_string(limit), std::to_string(offset), "64"));
    auto rows = statement->collect(ranked_file_metadata_from_row);
    EXPECT_TRUE(rows) << rows.error().message();
    return rows.value_or(std::vector<FileMetadata>{});
  }
  int64_t reference_total(std::string_view query) {
    return *raw_.query_row(test::kReferenceCount, [](const sql::Row& row) { return row.int64(0); },
                           escape_fts5_query(query));
  }

  void expect_as_reference(std::string_view query, int64_t limit = 20, int64_t offset = 0) {
    SCOPED_TRACE(std::string(query) + " limit " + std::to_string(limit) + " offset " + std::to_string(offset));
    EXPECT_EQ(cache_.search_files(query, limit, offset), reference(query, limit, offset));
    EXPECT_EQ(cache_.get_search_result_count(query), reference_total(query));
  }

  // Marks every stored title and total, so a search shows whether it was
  // answered from the stored pages.
  void mark_stored_pages() {
    ASSERT_TRUE(raw_.execute_batch("UPDATE prefix_hit SET title = 'stored'; UPDATE prefix_page SET total = -1"));
  }
  bool answered_from_store(std::string_view query, int64_t limit = 20, int64_t offset = 0) {
    auto rows = cache_.search_files(query, limit, offset);
    EXPECT_TRUE(rows && !rows->empty()) << query;
    return rows && !rows->empty() && rows->front().title == "stored";
  }

  test::TempDir dir_;
  std::filesystem::path path_ = dir_ / "cache.db";
  CacheDatabase cache_ = open(path_);
  sql::Connection raw_ = *sql::Connection::open(path_);
};

// A query the full-text table reads as one prefix of one or two characters
// gets the first page and total of the statement, from its stored page.
TEST_F(ShortPrefixPagesTest, ShortPrefixesAreAnsweredFromTheirPagesAsTheStatementAnswers) {
  build_pages();
  ASSERT_TRUE(pages_current());
  struct Case {
    std::string_view query;
    bool stored;
  };
  const Case cases[] = {
      {"a", true},   {"A", true},    {" a. ", true}, {"(a", true},   {"-a-", true},  {"w", true},
      {"wr", true},  {"WR", true},   {"é", true},    {"É", true},    {"éc", true},   {"日", true},
      {"日本", true}, {"t", true},    {"wri", false}, {"apple", false}, {"a w", false}, {"a.b", false},
      {"q", false},  {"zz", false},
  };
  for (const Case& c : cases) expect_as_reference(c.query);

  mark_stored_pages();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.query);
    auto total = cache_.get_search_result_count(c.query);
    if (total == 0) continue;  // nothing matches, nothing stored
    EXPECT_EQ(answered_from_store(c.query), c.stored);
    EXPECT_EQ(total == -1, c.stored);
  }
}

// Only a first page within the stored one comes from it; every other page
// is searched, and gives the statement's rows.
TEST_F(ShortPrefixPagesTest, OtherPagesOfAShortPrefixAreSearched) {
  build_pages();
  struct Case {
    int64_t limit;
    int64_t offset;
    bool stored;
  };
  const Case cases[] = {{20, 0, true}, {5, 0, true}, {1, 0, true}, {21, 0, false}, {20, 20, false},
                        {5, 3, false}, {-1, 0, false}};
  for (const Case& c : cases) expect_as_reference("a", c.limit, c.offset);
  mark_stored_pages();
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.limit) + " " + std::to_string(c.offset));
    EXPECT_EQ(answered_from_store("a", c.limit, c.offset), c.stored);
  }
  EXPECT_EQ(cache_.search_files("a", 0, 0), std::vector<FileMetadata>());
}

// Any change to the full-text content, by any writer, leaves every stored
// page unused until it is built again.
TEST_F(ShortPrefixPagesTest, AChangeToTheFullTextRetiresEveryPage) {
  const std::string hash(64, 'b');
  struct Case {
    std::string_view name;
    std::function<sql::Result<void>(CacheDatabase&)> change;
  };
  const Case cases[] = {
      {"insert", [&](CacheDatabase& c) { return c.insert_file_metadata_full("new.md", "Axe", "an axe", hash, 1, 2, false, 0); }},
      {"replace", [&](CacheDatabase& c) { return c.replace_file_metadata_full("p1.md", "Ant", "ant", hash, 1, 2, false, 0); }},
      {"update", [&](CacheDatabase& c) { return c.update_file_metadata("p2.md", "Apple", "apple", hash, false); }},
      {"delete", [](CacheDatabase& c) { return c.delete_file_metadata("p3.md"); }},
      {"batch", [&](CacheDatabase& c) {
         BatchEntry entry{"p5.md", "Water", "water water", hash, 1, 2, false, std::nullopt};
         return c.batch_insert_files(std::span(&entry, 1));
       }},
      {"batch remove", [](CacheDatabase& c) -> sql::Result<void> {
         auto writer = c.begin_batch();
         if (!writer) return std::unexpected(writer.error());
         if (auto removed = writer->remove("p6.md"); !removed) return removed;
         return writer->commit();
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    build_pages();
    mark_stored_pages();
    ASSERT_TRUE(answered_from_store("a"));
    ASSERT_TRUE(c.change(cache_));
    EXPECT_FALSE(pages_current());
    for (std::string_view query : {"a", "w", "wr", "t"}) expect_as_reference(query);
  }
  build_pages();
  for (std::string_view query : {"a", "w", "wr", "t"}) expect_as_reference(query);
}

// Favourites, uses, renames and stamps change no page: it stays in use and
// its rows show them as they are now.
TEST_F(ShortPrefixPagesTest, OtherChangesKeepThePagesAndShowTheRowsAsTheyAre) {
  struct Case {
    std::string_view name;
    std::function<sql::Result<void>(CacheDatabase&)> change;
  };
  const Case cases[] = {
      {"favourite", [](CacheDatabase& c) -> sql::Result<void> {
         for (int i = 0; i < 60; i += 2)
           if (auto toggled = c.toggle_favorite("p" + std::to_string(i) + ".md"); !toggled)
             return std::unexpected(toggled.error());
         return {};
       }},
      {"uses", [](CacheDatabase& c) -> sql::Result<void> {
         for (int i = 0; i < 60; i += 3)
           if (auto used = c.increment_usage_count("p" + std::to_string(i) + ".md"); !used) return used;
         return c.restore_usage_count("p1.md", 9);
       }},
      {"rename", [](CacheDatabase& c) -> sql::Result<void> {
         if (auto renamed = c.rename_file_path("p0.md", "moved/p0.md"); !renamed) return renamed;
         auto writer = c.begin_batch();
         if (!writer) return std::unexpected(writer.error());
         if (auto renamed = writer->rename("p7.md", "moved/p7.md"); !renamed) return renamed;
         if (auto stamped = writer->restamp("p8.md", FileStamp{10, 20}); !stamped) return stamped;
         return writer->commit();
       }},
  };
  build_pages();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(c.change(cache_));
    EXPECT_TRUE(pages_current());
    for (std::string_view query : {"a", "w", "wr", "t", "日"}) expect_as_reference(query);
  }
}

// A page computed before a change is never stored; a plan of every prefix,
// once stored, leaves nothing to build and no page of other content.
TEST_F(ShortPrefixPagesTest, OnlyPagesOfTheContentAsItIsAreStored) {
  auto plan = cache_.plan_prefix_pages(PlanScope::AllPrefixes, 1);
  ASSERT_TRUE(plan && *plan);
  ASSERT_TRUE(std::find((*plan)->prefixes.begin(), (*plan)->prefixes.end(), "a") != (*plan)->prefixes.end());
  auto page = cache_.compute_prefix_page("a", (*plan)->version);
  ASSERT_TRUE(page && *page);
  EXPECT_EQ((**page).total, reference_total("a"));
  ASSERT_EQ((**page).hits.size(), 20u);

  ASSERT_TRUE(cache_.delete_file_metadata("p9.md"));
  auto moved_on = cache_.compute_prefix_page("w", (*plan)->version);
  ASSERT_TRUE(moved_on);
  EXPECT_FALSE(*moved_on);
  EXPECT_EQ(cache_.store_prefix_pages((*plan)->version, std::span(&**page, 1), true), false);
  auto count = [&](std::string_view sql) { return *raw_.query_row(sql, [](const sql::Row& row) { return row.int64(0); }); };
  EXPECT_EQ(count("SELECT COUNT(*) FROM prefix_page"), 0);

  build_pages();
  EXPECT_TRUE(pages_current());
  // Prefixes that no longer qualify lose their pages when a plan completes.
  int64_t stored = count("SELECT COUNT(*) FROM prefix_page");
  ASSERT_TRUE(raw_.execute_batch("INSERT INTO prefix_page (prefix, version, total) VALUES ('zq', 0, 1)"));
  ASSERT_TRUE(cache_.delete_file_metadata("p10.md"));
  auto stale = cache_.plan_prefix_pages(PlanScope::StoredPages, 1);
  ASSERT_TRUE(stale && *stale);
  EXPECT_EQ((*stale)->prefixes.size(), static_cast<size_t>(stored + 1));
  build_pages();
  EXPECT_EQ(count("SELECT COUNT(*) FROM prefix_page WHERE prefix = 'zq'"), 0);
  EXPECT_EQ(count("SELECT COUNT(*) FROM prefix_hit WHERE prefix NOT IN (SELECT prefix FROM prefix_page)"), 0);
}

// A file whose title is its name, renamed as the watcher moves it (the row
// to the new path, then the new title with the same hash): the pages built
// before answer no longer, and those built after find the file under its
// new name only, marked.
TEST_F(ShortPrefixPagesTest, ARenamedFilesPagesHoldItsNewTitle) {
  const std::string hash(64, 'e');
  ASSERT_TRUE(cache_.insert_file_metadata_full("alphaold.md", "alphaold", "kept words", hash, 1, 2, false, 0));
  build_pages();
  auto titles = [&](std::string_view query) {
    std::vector<std::string> found;
    for (const FileMetadata& row : cache_.search_files(query, 20, 0).value_or(std::vector<FileMetadata>{}))
      if (row.file_path == "zuluneu.md") found.push_back(row.title);
    return found;
  };
  ASSERT_TRUE(cache_.rename_file_path("alphaold.md", "zuluneu.md"));
  ASSERT_TRUE(cache_.update_file_metadata("zuluneu.md", "zuluneu", "kept words", hash, false));
  EXPECT_FALSE(pages_current());
  for (bool rebuilt : {false, true}) {
    SCOPED_TRACE(rebuilt ? "pages built after" : "pages built before");
    if (rebuilt) build_pages();
    EXPECT_EQ(titles("al"), std::vector<std::string>{});
    EXPECT_EQ(titles("zu"), std::vector<std::string>{"<mark>zuluneu</mark>"});
    EXPECT_EQ(titles("zuluneu"), std::vector<std::string>{"<mark>zuluneu</mark>"});
  }
}

}  // namespace
}  // namespace qb::cache_db

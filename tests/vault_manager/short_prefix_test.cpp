// The stored pages of the short prefixes, kept by the vault service's
// builder over real prompt texts: every one- and two-letter query answers
// as the statement does, also while the vault changes under a build.
#include <condition_variable>
#include <fstream>
#include <set>

#include "sql/sql.h"
#include "support/prompt_corpus.h"
#include "support/reference_search.h"
#include "vault_fixture.h"

namespace qb::vault_manager {
namespace {

using cache_db::FileMetadata;

constexpr size_t kFiles = 150;
// Ends a test whose awaited state never comes; far beyond what a loaded
// machine takes.
constexpr auto kStuck = std::chrono::seconds(120);
constexpr int64_t kPageRows = 20;

std::optional<std::vector<test::PromptRow>> prompt_texts() {
  const char* shared = std::getenv("QB_SHARED_DATA");
  if (!shared) return std::nullopt;
  return test::read_prompt_csv(std::filesystem::path(shared) / "prompts-cc0.csv");
}

class ShortPrefixSearchTest : public test::VaultFixture {
 protected:
  void SetUp() override {
    auto rows = prompt_texts();
    if (!rows || rows->empty()) GTEST_SKIP() << "no prompt texts (QB_SHARED_DATA)";
    files_ = test::generate_vault(*rows, vault_, kFiles).files;
    PrefixPageSettings pages;
    pages.quiet = std::chrono::milliseconds(0);
    pages.rest = false;
    pages.min_matches = 1;  // every prefix that matches a row gets its page
    pages.page_computed = [this] { page_computed(); };
    manager_.emplace(start(test::without_watching(), pages));
    ASSERT_TRUE(manager_->set_vault_directory(vault_));
    ASSERT_TRUE(manager_->index_vault());
    raw_.emplace(*sql::Connection::open(vault_ / ".quillbeacon" / "cache.db", sql::OpenMode::ReadOnly));
    queries_ = short_queries();
  }

  // A builder held in `page_computed` by a failed test lets go first.
  void TearDown() override {
    {
      std::lock_guard lock(mutex_);
      during_build_ = nullptr;
      step_ = Step::Searched;
    }
    stepped_.notify_all();
    manager_.reset();
  }

  // The builder is between two pages: the change asked for runs here, and
  // the builder waits until the test has searched.
  void page_computed() {
    std::function<void()> change;
    {
      std::lock_guard lock(mutex_);
      if (!during_build_ || ++pages_seen_ < kPagesBeforeChange) return;
      change = std::exchange(during_build_, nullptr);
    }
    change();
    std::unique_lock lock(mutex_);
    step_ = Step::Changed;
    stepped_.notify_all();
    stepped_.wait(lock, [this] { return step_ == Step::Searched; });
  }

  // Makes `change` while a build runs (a change to one file's text starts
  // it, and `change` comes a few pages into it), then runs `search` while
  // the builder still waits, before it can build anything of what changed.
  void change_during_build(const std::function<void()>& change, const std::function<void()>& search) {
    {
      std::lock_guard lock(mutex_);
      during_build_ = change;
      pages_seen_ = 0;
      step_ = Step::Asked;
    }
    append_word(files_[kFiles / 2], "quixotic");
    ASSERT_TRUE(manager_->reconcile());
    {
      std::unique_lock lock(mutex_);
      ASSERT_TRUE(stepped_.wait_for(lock, kStuck, [this] { return step_ == Step::Changed; }));
    }
    search();
    std::lock_guard lock(mutex_);
    step_ = Step::Searched;
    stepped_.notify_all();
  }

  static void append_word(const std::filesystem::path& file, std::string_view word) {
    std::ofstream(file, std::ios::app) << "\n" << word << "\n";
  }

  int64_t scalar(std::string_view sql) {
    return *raw_->query_row(sql, [](const sql::Row& row) { return row.int64(0); });
  }
  bool pages_current() { return scalar("SELECT version = pages_version IS 1 FROM full_text_state") == 1; }
  int64_t current_pages() {
    return scalar("SELECT COUNT(*) FROM prefix_page p JOIN full_text_state s ON p.version = s.version");
  }

  // Every one- and two-character prefix of the table's terms, the one-
  // character ones also in capitals and with a space before and a full stop
  // after, and a few that match nothing.
  std::vector<std::string> short_queries() {
    auto made = raw_->execute_batch("CREATE VIRTUAL TABLE temp.terms USING fts5vocab(main, file_fts, row)");
    EXPECT_TRUE(made) << made.error().message();
    auto statement = raw_->prepare(
        "SELECT DISTINCT substr(term, 1, 1) FROM temp.terms UNION SELECT DISTINCT substr(term, 1, 2) FROM temp.terms");
    EXPECT_TRUE(statement) << statement.error().message();
    auto prefixes = statement->collect([](const sql::Row& row) { return row.text(0); });
    EXPECT_TRUE(prefixes);
    std::set<std::string> queries{"zq", "q9", "\xC7\x85"};
    for (const std::string& prefix : prefixes.value_or(std::vector<std::string>{})) {
      queries.insert(prefix);
      if (prefix.size() > 1) continue;
      std::string upper = prefix;
      for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
      queries.insert(upper);
      queries.insert(" " + prefix + ". ");
    }
    return {queries.begin(), queries.end()};
  }

  std::vector<FileMetadata> reference(const std::string& query) {
    auto statement = raw_->prepare(test::kReferencePage);
    EXPECT_TRUE(statement->bind_all(cache_db::escape_fts5_query(query), std::to_string(kPageRows), "0", "64"));
    auto rows = statement->collect(cache_db::ranked_file_metadata_from_row);
    EXPECT_TRUE(rows) << rows.error().message();
    return rows.value_or(std::vector<FileMetadata>{});
  }

  // Each short query's first page and total against the statement's,
  // read just before or just after (nothing but the pages changes meanwhile).
  void expect_statement_answers(std::string_view when) {
    SCOPED_TRACE(when);
    std::vector<std::string> differ;
    for (const std::string& query : queries_) {
      auto page = manager_->search_files(query, kPageRows, 0);
      auto total = manager_->get_search_result_count(query);
      auto expected_total =
          raw_->query_row(test::kReferenceCount, [](const sql::Row& row) { return row.int64(0); },
                          cache_db::escape_fts5_query(query));
      if (!page || *page != reference(query) || !total || *total != expected_total) differ.push_back(query);
    }
    EXPECT_TRUE(differ.empty()) << differ.size() << " of " << queries_.size() << " differ, first \"" << differ.front()
                                << "\"";
  }

  void wait_for_current_pages() { ASSERT_TRUE(test::eventually([this] { return pages_current(); }, kStuck)); }

  static constexpr size_t kPagesBeforeChange = 5;
  enum class Step { Asked, Changed, Searched };
  std::vector<std::filesystem::path> files_;
  std::optional<VaultManager> manager_;
  std::optional<sql::Connection> raw_;
  std::vector<std::string> queries_;
  std::mutex mutex_;
  std::condition_variable stepped_;
  std::function<void()> during_build_;  // under mutex_
  size_t pages_seen_ = 0;               // under mutex_
  Step step_ = Step::Searched;          // under mutex_
};

TEST_F(ShortPrefixSearchTest, EveryShortQueryAnswersAsTheStatementFromItsPage) {
  expect_statement_answers("while the first pages are built");
  wait_for_current_pages();
  EXPECT_GT(current_pages(), 300);
  expect_statement_answers("from the pages");

  // Each query whose prefix matches is answered from its page: marked pages show.
  ASSERT_TRUE(sql::Connection::open(vault_ / ".quillbeacon" / "cache.db")
                  ->execute_batch("UPDATE prefix_hit SET title = 'stored'"));
  std::vector<std::string> searched;
  for (const std::string& query : queries_) {
    auto page = manager_->search_files(query, kPageRows, 0);
    if (page && !page->empty() && page->front().title != "stored") searched.push_back(query);
  }
  EXPECT_TRUE(searched.empty()) << searched.size() << " searched, first \"" << searched.front() << "\"";
}

TEST_F(ShortPrefixSearchTest, ChangesMadeWhilePagesAreBuiltNeverServeAnOlderPage) {
  wait_for_current_pages();
  const std::filesystem::path added = vault_ / "added.md";
  struct Case {
    std::string_view name;
    std::function<void()> change;
  };
  const Case cases[] = {
      {"a new file", [&] {
         test::write_file(added, "---\ntitle: Added apples\n---\nA prompt about apples, water and the wind");
         EXPECT_TRUE(manager_->reconcile());
       }},
      {"an edit", [&] {
         append_word(files_[7], "apple tree");
         EXPECT_TRUE(manager_->reconcile());
       }},
      {"a deletion", [&] { EXPECT_TRUE(manager_->delete_file(vault_relative_path(vault_, files_[11]))); }},
      {"favourites", [&] {
         for (size_t i = 0; i < kFiles; i += 9) EXPECT_TRUE(manager_->toggle_favorite(vault_relative_path(vault_, files_[i])));
       }},
      {"uses", [&] {
         for (size_t i = 0; i < kFiles; i += 4) EXPECT_TRUE(manager_->increment_usage(vault_relative_path(vault_, files_[i])));
       }},
      {"a full re-index", [&] {
         append_word(added, "again");
         EXPECT_TRUE(manager_->index_vault());
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    change_during_build(c.change, [this] { expect_statement_answers("right after the change"); });
    wait_for_current_pages();
    expect_statement_answers("once the pages are built again");
  }
}

}  // namespace
}  // namespace qb::vault_manager

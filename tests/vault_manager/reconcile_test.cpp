#include <sys/stat.h>

#include <algorithm>
#include <functional>
#include <future>
#include <utility>

#include "sql/sql.h"
#include "vault_fixture.h"

namespace qb::vault_manager {
namespace {

using ReconcileTest = test::VaultFixture;

// Sets the file's modification time, so a stamp can be told apart without
// waiting for the clock to move.
void set_mtime(const std::filesystem::path& path, int64_t seconds) {
  struct timespec times[2] = {{seconds, 0}, {seconds, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

constexpr int64_t kLongAgo = 1'600'000'000;

TEST_F(ReconcileTest, FindsWhatChangedWhileTheProgramWasClosed) {
  write_prompt("fav.md", "---\ntitle: Fav\nis_favorite: true\n---\nfavourite body");
  write_prompt("gone.md", "a prompt deleted while closed");
  write_prompt("edited.md", "the old words");
  write_prompt("moved.md", "a prompt moved while closed");
  write_prompt("kept.md", "nothing happens to this one");
  write_prompt("alphaold.md", "a prompt renamed while closed");
  for (const char* name : {"fav.md", "gone.md", "edited.md", "moved.md", "kept.md", "alphaold.md"})
    set_mtime(vault_ / name, kLongAgo);
  {
    VaultManager manager = start_indexed(test::without_watching());
    ASSERT_TRUE(manager.increment_usage("fav.md"));
    ASSERT_TRUE(manager.increment_usage("moved.md"));
    ASSERT_TRUE(manager.increment_usage("moved.md"));
  }
  std::filesystem::remove(vault_ / "gone.md");
  write_prompt("edited.md", "the new words");
  std::filesystem::create_directory(vault_ / "sub");
  std::filesystem::rename(vault_ / "moved.md", vault_ / "sub" / "moved.md");
  std::filesystem::rename(vault_ / "alphaold.md", vault_ / "zuluneu.md");
  write_prompt("added.md", "a prompt added while closed");
  write_prompt(".hidden.md", "hidden");
  write_prompt("empty.md", "");
  write_prompt("notes.txt", "not a prompt");

  VaultManager manager = start(test::without_watching());
  sink_.clear();
  EXPECT_EQ(manager.reconcile(), true);
  EXPECT_EQ(paths(*manager.search_files("", std::nullopt, std::nullopt)),
            (std::vector<std::string>{"fav.md", "added.md", "edited.md", "kept.md", "sub/moved.md", "zuluneu.md"}));
  EXPECT_TRUE(row(manager, "fav.md")->is_favorite);
  EXPECT_EQ(row(manager, "fav.md")->usage_count, 1);
  EXPECT_EQ(row(manager, "sub/moved.md")->usage_count, 2);
  EXPECT_EQ(manager.get_search_result_count("new"), 1);
  EXPECT_EQ(manager.get_search_result_count("old"), 0);
  EXPECT_EQ(manager.get_full_body("added.md"), "a prompt added while closed");
  // A renamed file's title is its new name, in the list and the search.
  EXPECT_EQ(paths(*manager.search_files("zuluneu", std::nullopt, std::nullopt)), std::vector<std::string>{"zuluneu.md"});
  EXPECT_EQ(manager.search_files("zuluneu", std::nullopt, std::nullopt)->front().title, "<mark>zuluneu</mark>");
  EXPECT_EQ(manager.get_search_result_count("alphaold"), 0);
  auto events = sink_.events();
  ASSERT_EQ(events.size(), 3u);
  std::vector<nlohmann::ordered_json> renames = {events[0].payload, events[1].payload};
  std::sort(renames.begin(), renames.end(), [](const auto& a, const auto& b) { return a.dump() < b.dump(); });
  EXPECT_EQ(renames, (std::vector<nlohmann::ordered_json>{RenameEvent{"alphaold.md", "zuluneu.md"},
                                                          RenameEvent{"moved.md", "sub/moved.md"}}));
  EXPECT_EQ(events[2].name, "vault://updated");
  EXPECT_TRUE(logged("Cache in line with the vault folder: 1 added, 1 changed, 2 renamed, 1 removed, 0 rewritten"));

  // In line now: a second pass finds nothing and says nothing.
  sink_.clear();
  EXPECT_EQ(manager.reconcile(), false);
  EXPECT_TRUE(sink_.events().empty());
}

// A file is read again only when its size or modification time moved, and
// written again only when its content did.
TEST_F(ReconcileTest, RecognisesUnchangedFilesByTheirStamp) {
  write_prompt("a.md", "alpha words");
  set_mtime(vault_ / "a.md", kLongAgo);
  VaultManager manager = start_indexed(test::without_watching());

  // Same size, same time, other words: the stamp says unchanged, so the
  // file is not read (what a stamp trades for a cheap start).
  write_prompt("a.md", "gamma words");
  set_mtime(vault_ / "a.md", kLongAgo);
  EXPECT_EQ(manager.reconcile(), false);
  EXPECT_EQ(manager.get_search_result_count("alpha"), 1);

  // Another time: read, and the new words are found.
  set_mtime(vault_ / "a.md", kLongAgo + 1);
  EXPECT_EQ(manager.reconcile(), true);
  EXPECT_EQ(manager.get_search_result_count("gamma"), 1);

  // Touched without a change: read, found the same, nothing written.
  set_mtime(vault_ / "a.md", kLongAgo + 2);
  sink_.clear();
  EXPECT_EQ(manager.reconcile(), false);
  EXPECT_TRUE(sink_.events().empty());
}

// A file written moments ago may change again within the same clock tick,
// unseen by its stamp: it is read again at the next pass.
TEST_F(ReconcileTest, AFreshlyWrittenFileIsReadAgain) {
  write_prompt("a.md", "alpha words");
  VaultManager manager = start_indexed(test::without_watching());
  struct stat before;
  ASSERT_EQ(::stat((vault_ / "a.md").c_str(), &before), 0);
  write_prompt("a.md", "gamma words");
  struct timespec same[2] = {before.st_mtim, before.st_mtim};
  ASSERT_EQ(::utimensat(AT_FDCWD, (vault_ / "a.md").c_str(), same, 0), 0);
  EXPECT_EQ(manager.reconcile(), true);
  EXPECT_EQ(manager.get_search_result_count("gamma"), 1);
}

// A stored vault without a cache starts at once with an empty one, which
// the reconciliation fills; one whose folder cannot be read is not indexed.
TEST_F(ReconcileTest, FillsTheNewCacheOfAStoredVault) {
  write_prompt("a.md", "alpha");
  ASSERT_TRUE(settings().set_vault_path(vault_));
  VaultManager manager = start(test::without_watching());
  EXPECT_EQ(manager.get_file_count(), 0);
  EXPECT_EQ(manager.reconcile(), true);
  EXPECT_EQ(manager.get_file_count(), 1);
  EXPECT_TRUE(manager.is_indexed());

  std::filesystem::path moved = home_ / "moved";
  std::filesystem::rename(vault_, moved);
  test::write_file(vault_, "a file where the vault was");
  EXPECT_FALSE(manager.reconcile());
  EXPECT_FALSE(manager.is_indexed());
}

TEST_F(ReconcileTest, RunsInTheBackgroundAndAnnouncesTheChange) {
  write_prompt("a.md", "alpha");
  ASSERT_TRUE(settings().set_vault_path(vault_));
  VaultManager manager = start(test::without_watching());
  manager.reconcile_in_background();
  ASSERT_TRUE(test::eventually([&] { return sink_.count("vault://updated") == 1; }));
  EXPECT_EQ(manager.get_file_count(), 1);
}

// While a write holds the cache (here another connection's transaction,
// which a full index then waits for), reading commands still answer, from
// the cache as last committed.
TEST_F(ReconcileTest, ReadingCommandsAnswerWhileAnIndexWaitsToWrite) {
  write_prompt("a.md", "alpha words");
  VaultManager manager = start_indexed(test::without_watching());
  write_prompt("b.md", "beta words");
  auto blocker = sql::Connection::open(vault_ / ".quillbeacon" / "cache.db");
  ASSERT_TRUE(blocker);
  ASSERT_TRUE(blocker->execute_batch("PRAGMA busy_timeout=0; BEGIN IMMEDIATE"));
  size_t before = lines_.err().size();
  auto indexing = std::async(std::launch::async, [&] { return manager.index_vault(); });
  ASSERT_TRUE(test::eventually([&] { return logged("Cache database lock acquired", before); }));

  EXPECT_EQ(manager.get_file_count(), 1);
  EXPECT_EQ(paths(*manager.search_files("words", std::nullopt, std::nullopt)), std::vector<std::string>{"a.md"});
  EXPECT_EQ(manager.get_full_body("a.md"), "alpha words");
  EXPECT_EQ(manager.is_file_indexed("b.md"), false);
  EXPECT_EQ(indexing.wait_for(std::chrono::seconds(0)), std::future_status::timeout);

  ASSERT_TRUE(blocker->execute_batch("ROLLBACK"));
  auto indexed = indexing.get();
  ASSERT_TRUE(indexed) << indexed.error().message();
  EXPECT_EQ(manager.get_file_count(), 2);
}

// A prompt made while a pass walks the folder is indexed by the watcher
// meanwhile; the pass, which did not see it, leaves its row: a row whose
// file is there is never removed.
TEST_F(ReconcileTest, APromptMadeDuringTheWalkKeepsTheRowTheWatcherGaveIt) {
  write_prompt("a.md", "alpha");
  struct Pass {
    const char* what;
    std::function<bool(const VaultManager&)> run;
  } passes[] = {
      {"a reconciliation", [](const VaultManager& manager) { return manager.reconcile().has_value(); }},
      {"a full index", [](const VaultManager& manager) { return manager.index_vault().has_value(); }},
  };
  std::function<void()> during_walk;
  WatcherSettings settings;
  settings.test_hooks.after_walk = [&] {
    if (during_walk) std::exchange(during_walk, nullptr)();
  };
  VaultManager manager = start_indexed(settings);
  for (const Pass& pass : passes) {
    SCOPED_TRACE(pass.what);
    const std::string name = std::string("made during ") + pass.what + ".md";
    during_walk = [&] {
      write_prompt(name, "made while the folder was walked");
      ASSERT_TRUE(test::eventually([&] { return row(manager, name).has_value(); }));
    };
    ASSERT_TRUE(pass.run(manager));
    EXPECT_FALSE(during_walk);
    EXPECT_TRUE(row(manager, name).has_value());
    EXPECT_TRUE(row(manager, "a.md").has_value());
  }
}

// Only a key as the walk writes it names a file. A row kept under a file's
// absolute path (an earlier layout's key) or under a path that climbs or
// repeats itself names the file of another row, or one outside the vault,
// even where such a file is there: a start drops it, and so does a full
// index. An earlier layout's row that is the file's only one moves to the
// file's key, keeping its usage.
TEST_F(ReconcileTest, DropsRowsWhoseKeyIsNoVaultRelativePath) {
  write_prompt("a.md", "alpha words");
  write_prompt("sub/b.md", "beta words");
  write_prompt("c.md", "gamma words");
  test::write_file(home_ / "outside.md", "outside words");
  for (const char* name : {"a.md", "sub/b.md", "c.md"}) set_mtime(vault_ / name, kLongAgo);
  const std::string keys[] = {
      (vault_ / "a.md").string(), (vault_ / "sub" / "b.md").string(), (home_ / "outside.md").string(),
      "../outside.md",            "sub/../a.md",                      "./a.md",
      "sub/./b.md",               "sub//b.md",                        "sub/b.md/",
  };
  auto add_rows = [&] {
    auto cache = cache_db::CacheDatabase::open(vault_ / ".quillbeacon" / "cache.db");
    ASSERT_TRUE(cache) << cache.error().message();
    for (const std::string& key : keys)
      ASSERT_TRUE(cache->replace_file_metadata_full(key, "Twice", "listed twice", "hash of " + key, 1, 1, false, 0));
  };
  const std::vector<std::string> kListed = {"a.md", "sub/b.md", "c.md"};
  {
    VaultManager manager = start_indexed(test::without_watching());
    ASSERT_TRUE(manager.increment_usage("c.md"));
    ASSERT_TRUE(manager.increment_usage("c.md"));
  }
  add_rows();
  {
    auto cache = cache_db::CacheDatabase::open(vault_ / ".quillbeacon" / "cache.db");
    ASSERT_TRUE(cache);
    ASSERT_TRUE(cache->rename_file_path("c.md", (vault_ / "c.md").string()));
  }

  VaultManager manager = start(test::without_watching());
  sink_.clear();
  EXPECT_EQ(manager.reconcile(), true);
  EXPECT_EQ(paths(*manager.search_files("", std::nullopt, std::nullopt)), kListed);
  EXPECT_EQ(row(manager, "c.md")->usage_count, 2);
  auto events = sink_.events();
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events[0].payload, nlohmann::ordered_json(RenameEvent{(vault_ / "c.md").string(), "c.md"}));

  manager = start(test::without_watching());
  add_rows();
  ASSERT_TRUE(manager.index_vault());
  EXPECT_EQ(paths(*manager.search_files("", std::nullopt, std::nullopt)), kListed);
}

// A cache the previous release wrote (format 6) holds the titles it read:
// "Price\_list" with a replacement character for the escape, for a title
// written with JSON's surrogate-pair escapes none at all (the file's name,
// not a favourite), and for a file renamed while it ran its old name in the
// full-text row; all stamped as unchanged. Opened by this release, every
// file is read once more, the rows that hold other text are written again,
// and they are listed and searched as this release reads them.
TEST_F(ReconcileTest, ACacheOfThePreviousReleaseHoldsTheTitlesAsThisReleaseReadsThem) {
  write_prompt("price.md", "---\ntitle: \"Price\\_list\"\n---\nwhat things cost");
  write_prompt("party.md", "---\ntitle: \"Party \\ud83c\\udf89 time\"\nis_favorite: true\n---\nbring snacks");
  write_prompt("zuluneu.md", "renamed while the previous release ran");
  write_prompt("plain.md", "---\ntitle: Plain\n---\nnothing read otherwise");
  for (const char* name : {"price.md", "party.md", "zuluneu.md", "plain.md"}) set_mtime(vault_ / name, kLongAgo);
  { VaultManager indexed = start_indexed(test::without_watching()); }
  {
    auto old = sql::Connection::open(vault_ / ".quillbeacon" / "cache.db");
    ASSERT_TRUE(old);
    ASSERT_TRUE(old->execute_batch(
        "UPDATE file_metadata SET title = 'Price\xEF\xBF\xBDlist' WHERE file_path = 'price.md';"
        "UPDATE file_metadata SET title = 'party', is_favorite = 0 WHERE file_path = 'party.md';"
        "UPDATE file_fts SET title = (SELECT title FROM file_metadata WHERE file_metadata.rowid = file_fts.rowid);"
        "UPDATE file_fts SET title = 'alphaold' WHERE rowid = (SELECT rowid FROM file_metadata WHERE file_path = 'zuluneu.md');"
        "PRAGMA user_version = 6;"));
  }

  VaultManager manager = start(test::without_watching());
  EXPECT_EQ(manager.reconcile(), true);
  EXPECT_EQ(row(manager, "price.md")->title, "Price\xC2\xA0list");
  EXPECT_EQ(row(manager, "party.md")->title, "Party \xF0\x9F\x8E\x89 time");
  EXPECT_TRUE(row(manager, "party.md")->is_favorite);
  EXPECT_EQ(manager.search_files("price", std::nullopt, std::nullopt)->front().title, "<mark>Price</mark>\xC2\xA0list");
  EXPECT_EQ(manager.search_files("time", std::nullopt, std::nullopt)->front().title,
            "Party \xF0\x9F\x8E\x89 <mark>time</mark>");
  EXPECT_EQ(manager.get_search_result_count("zuluneu"), 1);
  EXPECT_EQ(manager.get_search_result_count("alphaold"), 0);
  EXPECT_TRUE(logged("Cache in line with the vault folder: 0 added, 0 changed, 0 renamed, 0 removed, 3 rewritten"));

  // Once: the next start trusts the stamps again.
  EXPECT_EQ(manager.reconcile(), false);
}

// Files whose texts together are far more than the parsers may hold at
// once still all reach their rows, in order.
TEST_F(ReconcileTest, BigFilesPassThroughTheBoundedWindow) {
  constexpr int kFiles = 12;
  const std::string filler(3 << 20, '.');
  for (int i = 0; i < kFiles; ++i)
    write_prompt("big" + std::to_string(10 + i) + ".md", "w" + std::to_string(i) + "x " + filler + " end");
  write_prompt("small.md", "small");
  VaultManager manager = start_indexed(test::without_watching());
  EXPECT_EQ(manager.get_file_count(), kFiles + 1);
  for (int i = 0; i < kFiles; ++i) EXPECT_EQ(manager.get_search_result_count("w" + std::to_string(i) + "x"), 1) << i;
}

}  // namespace
}  // namespace qb::vault_manager

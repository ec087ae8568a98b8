/*
 * Starts a manager on a vault whose cache is damaged, outdated or no database at all, and checks
 * that the cache is set aside and rebuilt from the files. SetUp fills a good cache, closes it,
 * changes the files and then calls spoil_cache, which a derived fixture overrides to choose the
 * kind of damage. Each test then triggers the rebuild by starting a manager or choosing the vault,
 * and expect_rebuilt checks what must have been carried over: favourites and usage counts that
 * only the old cache knew.
 */
#include <algorithm>

#include "vault_fixture.h"

namespace qb::vault_manager {
namespace {

using test::FixedClock;
using test::read_file;

// A vault whose cache held favourites and usage counts, then had its
// full-text index damaged (or, below, went back to the older layout).
class RebuildTest : public test::VaultFixture {
 protected:
  void SetUp() override {
    write_prompt("fav.md", "---\ntitle: Fav\n---\nfavourite body");
    write_prompt("used.md", "used body");
    write_prompt("deleted.md", "soon gone");
    write_prompt("notes/header-fav.md", "---\nis_favorite: true\n---\nheader says so");
    {
      // The inner scope destroys the manager before the cache is spoiled, so the damage is done to
      // a database this manager no longer has open.
      VaultManager manager = start_indexed(test::without_watching());
      // This favourite's file is removed below, so the old cache offers a flag for a path that no
      // longer exists. The rebuild must not bring the row back.
      ASSERT_TRUE(manager.toggle_favorite("deleted.md"));
      ASSERT_TRUE(manager.toggle_favorite("fav.md"));
      write_prompt("fav.md", "---\ntitle: Fav\n---\nfavourite body");  // now only the cache knows
      for (int i = 0; i < 3; ++i) ASSERT_TRUE(manager.increment_usage("used.md"));
    }
    std::filesystem::remove(vault_ / "deleted.md");
    // These three files appear after the last index, so only the rebuild meets them. It has to
    // leave out hidden and empty files just as a normal index does.
    write_prompt("notes/.drafts/x.md", "draft");
    write_prompt(".hidden.md", "hidden");
    write_prompt("empty.md", "");
    spoil_cache();
  }

  // Called from SetUp and not from a constructor, where a derived class's override would not be
  // reached yet.
  virtual void spoil_cache() { damage_full_text_index(); }

  void damage_full_text_index() {
    auto cache = sql::Connection::open(vault_ / ".quillbeacon" / "cache.db");
    ASSERT_TRUE(cache);
    // Changes the stored body text of row 1 without touching the index terms built from it. The
    // file still opens as a database, and only a check of the index against its content can notice
    // the mismatch.
    ASSERT_TRUE(cache->execute_batch("UPDATE file_fts_content SET c1 = 'changed behind the index' WHERE id = 1"));
  }

  void expect_rebuilt(const VaultManager& manager) {
    EXPECT_TRUE(std::filesystem::exists(vault_ / ".quillbeacon" / "cache.db.corrupted"));
    auto rows = manager.search_files("", std::nullopt, std::nullopt);
    ASSERT_TRUE(rows);
    EXPECT_EQ(paths(*rows), (std::vector<std::string>{"fav.md", "notes/header-fav.md", "used.md"}));
    EXPECT_TRUE(row(manager, "fav.md")->is_favorite);
    // The flag was known only to the old cache, so the rebuild writes it into the header. Without
    // that, the next index would take the header's word and lose the favourite again.
    EXPECT_EQ(read_file(vault_ / "fav.md"), "---\ntitle: Fav\nis_favorite: true\n---\nfavourite body");
    EXPECT_TRUE(row(manager, "notes/header-fav.md")->is_favorite);
    auto used = row(manager, "used.md");
    EXPECT_EQ(used->usage_count, 3);
    // The three uses happened in SetUp, before the test fixed its clock, so this is the time of
    // the rebuild and not of the last use.
    EXPECT_EQ(used->last_used_at, 1'800'000'000);
    EXPECT_EQ(manager.get_full_body("used.md"), "used body");
  }

};

TEST_F(RebuildTest, ChoosingTheVaultRebuildsItsDamagedCache) {
  FixedClock clock(1'800'000'000);
  // SetUp left the vault's path in the settings. Clearing it keeps the start from opening the
  // vault, so the rebuild seen here comes from set_vault_directory.
  ASSERT_TRUE(settings().set_vault_path(std::nullopt));
  VaultManager manager = start(test::without_watching());
  size_t before = lines_.err().size();
  ASSERT_TRUE(manager.set_vault_directory(vault_));
  expect_rebuilt(manager);
  EXPECT_TRUE(logged("Cache corrupted, rebuilding from vault files...", before));
  EXPECT_TRUE(logged("Cache rebuilt, reopening database...", before));
  EXPECT_FALSE(logged("Cache database opened successfully", before));
}

TEST_F(RebuildTest, AStoredVaultIsRebuiltAtStartUp) {
  FixedClock clock(1'800'000'000);
  VaultManager manager = start(test::without_watching());
  expect_rebuilt(manager);
}

TEST_F(RebuildTest, UnreadableFoldersAreSkipped) {
  FixedClock clock(1'800'000'000);
  // Has to stay alive until the checks are done, since it stands for the part of the vault that
  // the rebuild cannot read.
  test::DeepFolder deep(vault_);
  VaultManager manager = start(test::without_watching());
  expect_rebuilt(manager);
}

TEST_F(RebuildTest, TheBackupReplacesAnEarlierOne) {
  write_prompt(".quillbeacon/cache.db.corrupted", "an older backup");
  FixedClock clock(1'800'000'000);
  VaultManager manager = start(test::without_watching());
  EXPECT_NE(read_file(vault_ / ".quillbeacon" / "cache.db.corrupted"), "an older backup");
  expect_rebuilt(manager);
}

// The salvaged favourites are written into their files' headers, so the
// rebuild must never write through a link, not even one it finds listed.
TEST_F(RebuildTest, LinksAreNeitherIndexedNorWrittenThrough) {
  test::write_file(home_ / "outside.md", "outside the vault");
  std::filesystem::create_symlink(home_ / "outside.md", vault_ / "linked.md");
  {
    auto cache = sql::Connection::open(vault_ / ".quillbeacon" / "cache.db");
    // Plants a favourite row for the link, as if an earlier index had listed it. The salvage now
    // has a reason to write a header to linked.md, which would change outside.md if the write
    // followed the link.
    ASSERT_TRUE(cache->execute_batch(
        "INSERT INTO file_metadata (file_path, title, body_preview, file_hash, created_at, modified_at, is_favorite)"
        " VALUES ('linked.md', 'L', '', '', 1, 1, 1)"));
  }
  FixedClock clock(1'800'000'000);
  VaultManager manager = start(test::without_watching());
  expect_rebuilt(manager);
  EXPECT_EQ(read_file(home_ / "outside.md"), "outside the vault");
  // Also rules out a write that replaces the link with a regular file, which would leave
  // outside.md unchanged and pass the check above.
  EXPECT_TRUE(std::filesystem::is_symlink(vault_ / "linked.md"));
}

// A cache file that cannot be read as a database does not stop the start: it
// is moved aside and rebuilt like one that fails its integrity check.
TEST_F(RebuildTest, AStoredCacheThatIsNoDatabaseIsRebuiltAtStartUp) {
  // Neither content begins with the header that marks an SQLite file. Nothing can be salvaged from
  // it, so the favourite expected below has to come from the file's own header.
  for (std::string damage : {std::string(8192, 'x'), std::string(8192, '\0')}) {
    std::filesystem::remove_all(vault_);
    write_prompt("a.md", "---\nis_favorite: true\n---\nalpha");
    write_prompt(".quillbeacon/cache.db", damage);
    ASSERT_TRUE(settings().set_vault_path(vault_));
    VaultManager manager = start(test::without_watching());
    EXPECT_EQ(read_file(vault_ / ".quillbeacon" / "cache.db.corrupted"), damage);
    EXPECT_EQ(manager.get_file_count(), 1);
    EXPECT_TRUE(row(manager, "a.md")->is_favorite);
  }
}

// The same cache in the layout before the prefix indexes: its full-text
// table without them, the small pages and no layout number.
class OutdatedCacheTest : public RebuildTest {
 protected:
  void spoil_cache() override {
    auto cache = sql::Connection::open(cache_file());
    ASSERT_TRUE(cache);
    // The texts are copied out and back under their old rowids, so each stays with its row. The
    // order at the end matters: SQLite does not change the page size in WAL mode, so the journal
    // mode goes first, and the new size takes effect only with VACUUM.
    ASSERT_TRUE(cache->execute_batch(
        "CREATE TABLE saved AS SELECT rowid AS id, title, body FROM file_fts;"
        "DROP TABLE file_fts;"
        "CREATE VIRTUAL TABLE file_fts USING fts5(title, body, tokenize='porter unicode61');"
        "INSERT INTO file_fts (rowid, title, body) SELECT id, title, body FROM saved;"
        "DROP TABLE saved; DROP INDEX idx_browse_order; PRAGMA user_version = 0;"
        "PRAGMA journal_mode=DELETE; PRAGMA page_size=4096; VACUUM"));
    // Makes sure the old layout really took hold, since otherwise the final page size check would
    // prove nothing.
    ASSERT_EQ(page_size(), 4096);
  }

  std::filesystem::path cache_file() const { return vault_ / ".quillbeacon" / "cache.db"; }

  int64_t page_size() const {
    auto cache = sql::Connection::open(cache_file());
    auto size = cache->query_row("PRAGMA page_size", [](const sql::Row& row) { return row.int64(0); });
    // A failed query gives -1, which matches neither of the sizes the tests expect.
    return size.value_or(-1);
  }
};

TEST_F(OutdatedCacheTest, IsRebuiltOnceKeepingFavouritesAndUsage) {
  FixedClock clock(1'800'000'000);
  size_t before = lines_.err().size();
  {
    VaultManager manager = start(test::without_watching());
    expect_rebuilt(manager);
    EXPECT_TRUE(logged("Cache format is outdated, rebuilding from vault files...", before));
  }
  before = lines_.err().size();
  // The second start must find the rebuilt cache current and simply open it. If the rebuild left
  // the layout number unset, each start would rebuild again.
  VaultManager manager = start(test::without_watching());
  EXPECT_TRUE(logged("Cache database opened successfully", before));
  EXPECT_FALSE(logged("Cache format is outdated, rebuilding from vault files...", before));
  EXPECT_EQ(row(manager, "used.md")->usage_count, 3);
  // A new file, so it takes the current page size too.
  EXPECT_EQ(page_size(), 16384);
}

}  // namespace
}  // namespace qb::vault_manager

/*
 * Tests the SQLite cache that keeps a metadata row and a full-text row for each file, joined by
 * rowid. The fixture gives each test a temporary folder and a fixed clock; a test works through
 * CacheDatabase and then often looks at the same connection in plain SQL through the peer. Damage
 * and layout tests close the cache, change its file and open it again, since opening is where
 * checks and upgrades run. Batch tests look at what a commit, a dropped writer, a full disk or a
 * killed process leaves behind. The last tests cover query escaping and stopped searches.
 */
#include "cache_db/cache_db.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <random>
#include <tuple>

#include "support/captured_lines.h"
#include "support/temp_dir.h"

namespace qb::cache_db {

// The stored rows as SQL sees them, for checks the cache's own operations cannot make.
struct CacheDatabaseTestPeer {
  static sql::Connection& connection(CacheDatabase& cache) { return cache.connection_; }
};

namespace {

using test::read_file;
using test::write_file;

class CacheDatabaseTest : public ::testing::Test {
 protected:
  // The folder has to exist beforehand, because SQLite creates a missing database file but not its
  // parent folder.
  CacheDatabaseTest() { std::filesystem::create_directory(dir_ / ".quillbeacon"); }

  std::filesystem::path cache_path() const { return dir_ / ".quillbeacon" / "cache.db"; }

  CacheDatabase open_cache(const std::filesystem::path& path) {
    auto cache = CacheDatabase::open(path);
    EXPECT_TRUE(cache) << cache.error().message();
    // There is no cache to return here, and a fatal gtest assertion cannot be used in a function
    // that returns a value.
    if (!cache) std::abort();
    return std::move(*cache);
  }
  CacheDatabase open_cache() { return open_cache(cache_path()); }

  static int64_t count(sql::Connection& connection, std::string_view sql) {
    auto value = connection.query_row(sql, [](const sql::Row& row) { return row.int64(0); });
    EXPECT_TRUE(value) << value.error().message();
    return value.value_or(-1);
  }

  // The fixed values (created 1, modified 2, no favourite, no use) suit tests that care about the
  // path and the body. A failed assertion in here ends this helper, not the test that called it.
  static void add(CacheDatabase& cache, std::string_view path, std::string_view body = "body text") {
    auto added = cache.insert_file_metadata_full(path, "Title", body, std::string(64, 'a'), 1, 2, false, 0);
    ASSERT_TRUE(added) << added.error().message();
  }

  struct FillableCache;  // beside the batch tests that fill its disk

  test::TempDir dir_;
  // The times the cache sets itself come from this clock, although it is not passed to open. Tests
  // move it forward to tell a kept time from a new one.
  test::FixedClock clock_{1'700'000'000};
};

// ---- Opening, schema and integrity

TEST_F(CacheDatabaseTest, NewFileGetsTheWholeSchema) {
  CacheDatabase cache = open_cache();
  sql::Connection& db = CacheDatabaseTestPeer::connection(cache);
  // The query names the twelve objects instead of counting the whole schema, because FTS5 adds
  // tables of its own beside file_fts.
  EXPECT_EQ(count(db, "SELECT COUNT(*) FROM sqlite_schema WHERE name IN ('file_metadata', 'file_fts', "
                      "'vault_metadata', 'idx_is_favorite', 'idx_modified_at', 'idx_browse_order', "
                      "'full_text_state', 'prefix_page', 'prefix_hit', 'full_text_row_added', "
                      "'full_text_row_removed', 'full_text_row_changed')"),
            12);
  // A null pages_version goes with an empty prefix_page table: no pages have been stored yet.
  EXPECT_EQ(count(db, "SELECT COUNT(*) FROM full_text_state WHERE id = 1 AND pages_version IS NULL"), 1);
  EXPECT_EQ(count(db, "SELECT created_at FROM vault_metadata WHERE id = 1 AND last_vacuum_at IS NULL"),
            1'700'000'000);
  EXPECT_EQ(cache.get_file_count(), 0);
  auto mode = db.query_row("PRAGMA journal_mode", [](const sql::Row& row) { return row.text(0); });
  EXPECT_EQ(mode, "wal");
  // The page size holds only when it is set before the log and the tables.
  EXPECT_EQ(count(db, "PRAGMA page_size"), 16384);
  // The full-text index has its own page size, set here 384 bytes below the database's 16384. FTS5
  // keeps such settings in its config table.
  EXPECT_EQ(count(db, "SELECT v FROM file_fts_config WHERE k = 'pgsz'"), 16000);
}

TEST_F(CacheDatabaseTest, ReopeningKeepsRowsAndTheFirstCreationTime) {
  {
    CacheDatabase cache = open_cache();
    add(cache, "a.md");
  }
  // If reopening wrote the creation time again, it would read 1,700,000,060 below.
  clock_.advance(60);
  CacheDatabase cache = open_cache();
  EXPECT_EQ(count(CacheDatabaseTestPeer::connection(cache), "SELECT created_at FROM vault_metadata"), 1'700'000'000);
  EXPECT_EQ(cache.get_file_count(), 1);
}

TEST_F(CacheDatabaseTest, ExistingDatabaseIsSwitchedToWal) {
  {
    // This file has user_version 0 as the oldest cache layout does, but no file_metadata table, so
    // it is taken as a new cache and not refused as an outdated one.
    auto plain = sql::Connection::open(cache_path());
    ASSERT_TRUE(plain);
    ASSERT_TRUE(plain->execute_batch("PRAGMA journal_mode=DELETE; CREATE TABLE other (x)"));
  }
  CacheDatabase cache = open_cache();
  auto mode = CacheDatabaseTestPeer::connection(cache).query_row("PRAGMA journal_mode", [](const sql::Row& row) { return row.text(0); });
  EXPECT_EQ(mode, "wal");
}

TEST_F(CacheDatabaseTest, FailuresToOpenKeepSqliteMessages) {
  auto missing_folder = CacheDatabase::open(dir_ / "absent" / "cache.db");
  ASSERT_FALSE(missing_folder);
  EXPECT_EQ(missing_folder.error().message(), "unable to open database file");

  std::filesystem::create_directories(dir_ / "folder.db");
  // A folder in the file's place is an ordinary SQLite error. It must not get the kind that stands
  // for damage, because damage leads to a rebuild.
  auto folder = CacheDatabase::open(dir_ / "folder.db");
  ASSERT_FALSE(folder);
  EXPECT_EQ(folder.error().kind(), sql::Error::Kind::Sqlite);
}

// A file that cannot be read as a database counts as damaged, like one that
// fails its integrity check, so the vault rebuilds it instead of failing.
TEST_F(CacheDatabaseTest, AnUnreadableFileCountsAsDamaged) {
  std::string noise(16384, '\0');
  std::mt19937 random(7);
  // The generator has a fixed seed, so each run writes the same bytes.
  for (char& byte : noise) byte = static_cast<char>(random());
  auto truncated = [&] {
    {
      // The inner block closes the cache before the file is cut. Closing the last connection moves
      // the log into the database file, so the 200 rows are in the half that is lost or the half
      // that stays, and not in a log beside it.
      CacheDatabase cache = open_cache();
      for (int i = 0; i < 200; ++i) add(cache, "p" + std::to_string(i) + ".md", std::string(2000, 'b'));
    }
    std::filesystem::resize_file(cache_path(), std::filesystem::file_size(cache_path()) / 2);
  };
  struct Case {
    const char* name;
    std::function<void()> damage;
  } cases[] = {
      {"random bytes", [&] { write_file(cache_path(), noise); }},
      {"zeroed", [&] { write_file(cache_path(), std::string(16384, '\0')); }},
      {"a header and nothing else", [&] { write_file(cache_path(), std::string("SQLite format 3\0", 16)); }},
      {"truncated", truncated},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The whole folder goes, not just cache.db, so that no log or journal of the case before can
    // be applied to this case's file.
    std::filesystem::remove_all(dir_ / ".quillbeacon");
    std::filesystem::create_directories(dir_ / ".quillbeacon");
    c.damage();
    auto opened = CacheDatabase::open(cache_path());
    ASSERT_FALSE(opened);
    // NotReadOnly is the kind used for a damaged cache, here and in the integrity tests below; the
    // message is printed to tell which error came instead.
    EXPECT_EQ(opened.error().kind(), sql::Error::Kind::NotReadOnly) << opened.error().message();
  }
}

// Writes a cache of an earlier layout holding one file, "a.md", a favourite
// used four times whose full text is `body`; `fts_options` follow the
// full-text table's tokenizer. From layout 5 on, rows have stamps.
void write_earlier_layout(const std::filesystem::path& path, int layout, std::string_view fts_options,
                          std::string_view body) {
  auto old = sql::Connection::open(path);
  ASSERT_TRUE(old);
  // The first row of file_metadata gets rowid 1, and the full-text row is given the same number,
  // since that is how the two are joined. The body is pasted into the SQL text, so it must not
  // contain a single quote.
  ASSERT_TRUE(old->execute_batch(
      "CREATE TABLE file_metadata (file_path TEXT PRIMARY KEY, title TEXT NOT NULL, body_preview TEXT NOT NULL,"
      " file_hash TEXT NOT NULL, created_at INTEGER NOT NULL, modified_at INTEGER NOT NULL,"
      " last_used_at INTEGER, is_favorite INTEGER NOT NULL DEFAULT 0, usage_count INTEGER NOT NULL DEFAULT 0" +
      std::string(layout >= 5 ? ", file_size INTEGER, file_mtime_ns INTEGER" : "") + ");"
      "CREATE VIRTUAL TABLE file_fts USING fts5(title, body, tokenize='porter unicode61'" +
      std::string(fts_options) + ");"
      "INSERT INTO file_metadata VALUES ('a.md', 'A', 'body', 'hash', 1, 2, NULL, 1, 4" +
      std::string(layout >= 5 ? ", 10, 20" : "") + ");"
      "INSERT INTO file_fts (rowid, title, body) VALUES (1, 'A', '" + std::string(body) + "');"
      "PRAGMA user_version = " + std::to_string(layout)));
}

// A cache written before the prefix indexes (layout 0), with the larger
// term buffer (1), with the smaller pages (2), with the three-letter prefix
// index (3), or by a later version, is reported outdated and left as it is,
// for the rebuild to read.
TEST_F(CacheDatabaseTest, ACacheOfAnotherLayoutIsOutdated) {
  // The current layout is 7. Layouts 4 to 6 are missing from this list because they are upgraded
  // in place, which a later test covers.
  for (int layout : {0, 1, 2, 3, 8}) {
    SCOPED_TRACE(layout);
    std::filesystem::remove(cache_path());
    write_earlier_layout(cache_path(), layout, "", "body");
    auto cache = CacheDatabase::open(cache_path());
    ASSERT_FALSE(cache);
    // The whole error is compared, so an outdated cache can be told from a damaged one.
    EXPECT_EQ(cache.error(), outdated_cache_error());
    auto old = sql::Connection::open(cache_path());
    ASSERT_TRUE(old);
    // The file is read with a plain connection, because CacheDatabase refuses it. Finding the
    // favourite with its 4 uses shows that the refused open did not clear or change the table.
    EXPECT_EQ(count(*old, "SELECT usage_count FROM file_metadata WHERE is_favorite = 1"), 4);
  }
}

// A link found in place of the cache file goes aside to the first free
// name, never over what an earlier one left there (a file of the user's,
// an earlier link, a dangling one), and the cache is made anew.
TEST_F(CacheDatabaseTest, ALinkInPlaceOfTheCacheGoesAsideToAFreeName) {
  const std::filesystem::path aside = dir_ / ".quillbeacon" / "cache.db.link";
  // An empty suffix means cache.db.link itself is taken. With that and .1 in use, the link has to
  // end up at cache.db.link.2.
  const struct {
    const char* name;
    std::vector<std::string> taken;  // suffixes after "cache.db.link" already there
    std::string free;
  } cases[] = {
      {"nothing there", {}, ""},
      {"a file there", {""}, ".1"},
      {"two files there", {"", ".1"}, ".2"},
      {"a dangling link there", {"dangling"}, ".1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(dir_ / ".quillbeacon");
    std::filesystem::create_directory(dir_ / ".quillbeacon");
    for (const std::string& suffix : c.taken) {
      // The dangling link points at a path that does not exist. A check that follows links would
      // call the name free, so the name itself has to be looked at.
      if (suffix == "dangling") std::filesystem::create_symlink(dir_ / "nothing", aside);
      else write_file(aside.string() + suffix, "kept " + suffix);
    }
    write_file(dir_ / "theirs.db", "another program's file");
    std::filesystem::create_symlink(dir_ / "theirs.db", cache_path());

    // The returned cache is dropped at once; what counts is what opening did to the folder.
    open_cache();
    // symlink_status does not follow links, so this fails if the cache path is still a link to a
    // regular file.
    EXPECT_TRUE(std::filesystem::is_regular_file(std::filesystem::symlink_status(cache_path())));
    std::error_code error;
    // With an error code, a path that is not a link gives an empty result and a failed comparison
    // instead of an exception.
    EXPECT_EQ(std::filesystem::read_symlink(aside.string() + c.free, error), dir_ / "theirs.db");
    for (const std::string& suffix : c.taken) {
      if (suffix != "dangling") {
        EXPECT_EQ(read_file(aside.string() + suffix), "kept " + suffix);
      }
    }
    // The link's target belongs to someone else: opening must neither write to it nor turn it into
    // a cache.
    EXPECT_EQ(read_file(dir_ / "theirs.db"), "another program's file");
  }
}

// The three layouts before this one gain what they lack in place (stamps,
// the short prefixes' pages): rows, favourites, usage, stamps and full text
// stay, the rows count as outdated until a batch has written them all, and
// the pages get built.
TEST_F(CacheDatabaseTest, TheLayoutsJustBeforeGainWhatTheyLackInPlace) {
  for (int layout : {4, 5, 6}) {
    SCOPED_TRACE(layout);
    std::filesystem::remove(cache_path());
    // The prefix option gives the old full-text table indexes for prefixes of one and two
    // characters, which the refused layouts of the earlier test are written without.
    write_earlier_layout(cache_path(), layout, ", prefix='1 2'", "whole body");
    CacheDatabase cache = open_cache();
    auto stored = cache.get_stored_files();
    ASSERT_TRUE(stored) << stored.error().message();
    ASSERT_EQ(stored->size(), 1u);
    EXPECT_EQ((*stored)[0].file_hash, "hash");
    // Layout 4 has no stamp columns, so its row comes out without a stamp. Layouts 5 and 6 keep
    // the size 10 and time 20 that were written.
    EXPECT_EQ((*stored)[0].stamp, layout == 4 ? std::nullopt : std::optional(FileStamp{10, 20}));
    auto row = cache.get_file_metadata("a.md");
    ASSERT_TRUE(row && *row);
    EXPECT_TRUE((**row).is_favorite);
    EXPECT_EQ((**row).usage_count, 4);
    EXPECT_EQ(cache.get_full_body("a.md"), "whole body");
    EXPECT_EQ(count(CacheDatabaseTestPeer::connection(cache), "PRAGMA user_version"), 7);
    EXPECT_EQ(cache.rows_outdated(), true);

    // Pages are made in three steps: the plan gives a version and a list of prefixes, each page is
    // computed for that version, and the store call gets the same version again.
    auto plan = cache.plan_prefix_pages(PlanScope::AllPrefixes, 1);
    ASSERT_TRUE(plan && *plan);
    std::vector<PrefixPage> pages;
    for (const std::string& prefix : (*plan)->prefixes) pages.push_back(**cache.compute_prefix_page(prefix, (*plan)->version));
    EXPECT_EQ(cache.store_prefix_pages((*plan)->version, pages, true), true);
    // The prefix "wh" comes from "whole" in the body, so its page proves that the old row's text
    // reached the new tables.
    EXPECT_EQ(count(CacheDatabaseTestPeer::connection(cache), "SELECT COUNT(*) FROM prefix_page WHERE prefix = 'wh'"), 1);

    // Outdated until a batch says it wrote every row, also when opened again.
    EXPECT_EQ(open_cache().rows_outdated(), true);
    {
      // This writer is dropped without a commit, so its mark is rolled back and the rows still
      // count as outdated.
      auto dropped = cache.begin_batch();
      ASSERT_TRUE(dropped);
      ASSERT_TRUE(dropped->mark_rows_current());
    }
    EXPECT_EQ(cache.rows_outdated(), true);
    auto writer = cache.begin_batch();
    ASSERT_TRUE(writer);
    ASSERT_TRUE(writer->mark_rows_current());
    ASSERT_TRUE(writer->commit());
    EXPECT_EQ(open_cache().rows_outdated(), false);
  }
  // A cache made from nothing has no rows of an older layout, so it starts out as current.
  std::filesystem::remove(cache_path());
  EXPECT_EQ(open_cache().rows_outdated(), false);
}

// Stamps come only from a batch; every other writer leaves the row without
// one, so a later start reads the file again rather than trust an old stamp.
TEST_F(CacheDatabaseTest, OnlyABatchStampsARow) {
  CacheDatabase cache = open_cache();
  const std::string hash(64, 'b');
  auto stamp_of = [&cache](std::string_view path) -> std::optional<FileStamp> {
    auto stored = cache.get_stored_files();
    EXPECT_TRUE(stored);
    for (const StoredFile& file : *stored)
      if (file.file_path == path) return file.stamp;
    // A missing row and a row without a stamp would both come back as nullopt, so the missing row
    // is made a failure of its own.
    ADD_FAILURE() << "no row " << path;
    return std::nullopt;
  };
  BatchEntry entry{"a.md", "A", "alpha", hash, 1, 2, false, FileStamp{5, 123}};
  ASSERT_TRUE(cache.batch_insert_files({&entry, 1}));
  EXPECT_EQ(stamp_of("a.md"), (FileStamp{5, 123}));
  {
    auto writer = cache.begin_batch();
    ASSERT_TRUE(writer);
    // The size stays 5 and the time goes from 123 to 456. The row's text is not handed over again
    // for this.
    ASSERT_TRUE(writer->restamp("a.md", FileStamp{5, 456}));
    ASSERT_TRUE(writer->commit());
  }
  EXPECT_EQ(stamp_of("a.md"), (FileStamp{5, 456}));
  // Both the text and the hash change here, so the stamp of the earlier content no longer
  // describes the row and is cleared.
  ASSERT_TRUE(cache.update_file_metadata("a.md", "A", "alpha!", std::string(64, 'c'), false));
  EXPECT_EQ(stamp_of("a.md"), std::nullopt);
  add(cache, "b.md");
  EXPECT_EQ(stamp_of("b.md"), std::nullopt);
}

// Renames and removals inside a batch keep a row and its full-text row
// together, and a dropped writer undoes them.
TEST_F(CacheDatabaseTest, ABatchRenamesAndRemovesRows) {
  CacheDatabase cache = open_cache();
  add(cache, "a.md", "alpha text");
  add(cache, "b.md", "beta text");
  // The count marks the row: a rename that deleted it and added a new one would lose the 1 that is
  // checked below.
  ASSERT_TRUE(cache.increment_usage_count("a.md"));
  {
    // The block ends the writer without a commit, which has to bring back both the old path and
    // the removed row.
    auto dropped = cache.begin_batch();
    ASSERT_TRUE(dropped);
    ASSERT_TRUE(dropped->rename("a.md", "moved/a.md"));
    ASSERT_TRUE(dropped->remove("b.md"));
  }
  EXPECT_EQ(cache.get_file_count(), 2);
  EXPECT_TRUE(cache.get_file_metadata("a.md")->has_value());
  auto writer = cache.begin_batch();
  ASSERT_TRUE(writer);
  ASSERT_TRUE(writer->rename("a.md", "moved/a.md"));
  ASSERT_TRUE(writer->remove("b.md"));
  ASSERT_TRUE(writer->commit());
  EXPECT_EQ(cache.get_file_paths(), std::vector<std::string>{"moved/a.md"});
  EXPECT_EQ(cache.get_file_metadata("moved/a.md")->value().usage_count, 1);
  EXPECT_EQ(cache.get_full_body("moved/a.md"), "alpha text");
  // One row is left in each table. A removal that missed the full-text table would leave "beta"
  // findable without a file behind it.
  EXPECT_EQ(count(CacheDatabaseTestPeer::connection(cache), "SELECT COUNT(*) FROM file_fts"), 1);
  EXPECT_EQ(cache.get_search_result_count("beta"), 0);
}

// A row holds an entry only when every text it keeps is the entry's: its
// title in both tables, preview, hash, favourite flag and whole body.
TEST_F(CacheDatabaseTest, ABatchTellsWhetherARowHoldsAnEntry) {
  CacheDatabase cache = open_cache();
  // Bodies of 600 bytes are longer than the 500-byte preview, so a difference near the end is not
  // visible in the preview and has to be found in the full-text row.
  const std::string hash(64, 'b'), long_body(600, 'x'), other_body(600, 'y');
  BatchEntry stored{"a.md", "Title", long_body, hash, 1, 2, true, std::nullopt};
  ASSERT_TRUE(cache.batch_insert_files({&stored, 1}));
  sql::Connection& raw = CacheDatabaseTestPeer::connection(cache);
  struct Case {
    const char* name;
    std::function<void(BatchEntry&)> change;  // of the entry compared
    const char* stored_change;                // of the row, in SQL
    bool holds;
  } cases[] = {
      {"the same", [](BatchEntry&) {}, "", true},
      {"a row's other metadata title", [](BatchEntry&) {}, "UPDATE file_metadata SET title = 'Old'", false},
      {"a row's other full-text title", [](BatchEntry&) {}, "UPDATE file_fts SET title = 'Old'", false},
      {"a row's other preview", [](BatchEntry&) {}, "UPDATE file_metadata SET body_preview = 'x'", false},
      {"another body", [&](BatchEntry& e) { e.body = other_body; }, "", false},
      {"another body past the preview", [&](BatchEntry& e) { e.body = std::string_view(long_body).substr(0, 599); }, "", false},
      {"another flag", [](BatchEntry& e) { e.is_favorite = false; }, "", false},
      {"another hash", [](BatchEntry& e) { e.content_hash = "other"; }, "", false},
      {"no row", [](BatchEntry& e) { e.file_path = "none.md"; }, "", false},
  };
  // Each case has a batch of its own that is never committed. Dropping the writer undoes the SQL
  // change to the row, so the next case starts from the row as it was stored.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto writer = cache.begin_batch();
    ASSERT_TRUE(writer);
    // The change runs on the writer's own connection and so inside its transaction, where holds
    // can see it before a commit.
    if (*c.stored_change) {
      ASSERT_TRUE(raw.execute_batch(c.stored_change));
    }
    // The entry is copied, so that a change made for this case does not reach the next one.
    BatchEntry entry = stored;
    c.change(entry);
    EXPECT_EQ(writer->holds(entry), c.holds);
  }
}

TEST_F(CacheDatabaseTest, SoundCachePassesTheIntegrityCheck) {
  CacheDatabase cache = open_cache();
  add(cache, "a.md");
  EXPECT_EQ(cache.validate_cache_integrity(), true);
}

TEST_F(CacheDatabaseTest, DamagedFullTextIndexFailsWithTheIntegrityKind) {
  {
    CacheDatabase cache = open_cache();
    add(cache, "a.md", "alpha beta");
    add(cache, "b.md", "gamma delta");
    // Changing the stored text behind the index's back leaves the index stale.
    ASSERT_TRUE(CacheDatabaseTestPeer::connection(cache).execute_batch("UPDATE file_fts_content SET c1 = 'omega' WHERE id = 1"));
  }
  // Opening runs the integrity check. SQLite's own pages are intact here; the fault is that the
  // index still lists the words of the old text, so the full-text index has to be checked as well.
  auto cache = CacheDatabase::open(cache_path());
  ASSERT_FALSE(cache);
  EXPECT_EQ(cache.error(), sql::Error::not_read_only());
}

TEST_F(CacheDatabaseTest, DamagedPageFailsWithTheIntegrityKind) {
  int64_t root_page = 0;
  int64_t page_size = 0;
  {
    CacheDatabase cache = open_cache();
    for (int i = 0; i < 200; ++i) add(cache, "file-" + std::to_string(i) + ".md");
    sql::Connection& db = CacheDatabaseTestPeer::connection(cache);
    // An index is damaged and not a table, so the 200 rows themselves stay readable and the check
    // has to look beyond them.
    root_page = count(db, "SELECT rootpage FROM sqlite_schema WHERE name = 'idx_modified_at'");
    page_size = count(db, "PRAGMA page_size");
    // The checkpoint moves the log into the database file and empties it. A copy of the page left
    // in the log would be read in place of the damaged one.
    ASSERT_TRUE(db.execute_batch("PRAGMA wal_checkpoint(TRUNCATE)"));
  }
  std::fstream file(cache_path(), std::ios::in | std::ios::out | std::ios::binary);
  // SQLite numbers pages from 1, so page 5 of 16384 bytes would start at byte 65536. The first
  // byte of a b-tree page other than page 1 gives its type.
  file.seekp((root_page - 1) * page_size);
  file.write("\xFF\xFF\xFF\xFF", 4);  // not a valid b-tree page type
  file.close();

  auto cache = CacheDatabase::open(cache_path());
  ASSERT_FALSE(cache);
  EXPECT_EQ(cache.error(), sql::Error::not_read_only());
}

// A copy of the cache files taken while a writer still holds rows only in
// its log: what a crash leaves behind.
TEST_F(CacheDatabaseTest, LeftoverLogFromACrashIsFoldedIn) {
  test::TempDir crashed;
  {
    CacheDatabase cache = open_cache();
    // With automatic checkpoints off, the two rows stay in the log while the files are copied.
    ASSERT_TRUE(CacheDatabaseTestPeer::connection(cache).execute_batch("PRAGMA wal_autocheckpoint=0"));
    add(cache, "a.md");
    add(cache, "b.md");
    // The copy is made inside the block, because closing the cache would fold the log in and
    // remove it. A file copied after that would have nothing to recover.
    for (std::string_view suffix : {"", "-wal", "-shm"})
      std::filesystem::copy_file(cache_path().native() + std::string(suffix),
                                 crashed.path().native() + "/cache.db" + std::string(suffix));
  }
  // This checks the set-up: with an empty log the test would pass without recovering anything.
  ASSERT_GT(std::filesystem::file_size(crashed / "cache.db-wal"), 0u);

  CacheDatabase recovered = open_cache(crashed / "cache.db");
  EXPECT_EQ(recovered.get_file_count(), 2);
  // Opening has not just read the log but moved it into the database and cut it to nothing.
  EXPECT_EQ(std::filesystem::file_size(crashed / "cache.db-wal"), 0u);

  // The rows now live in the database file itself.
  test::TempDir alone;
  // The database file is copied without its log, so rows found in the copy must be in the file
  // itself.
  std::filesystem::copy_file(crashed / "cache.db", alone / "cache.db");
  auto plain = sql::Connection::open(alone / "cache.db");
  ASSERT_TRUE(plain);
  EXPECT_EQ(count(*plain, "SELECT COUNT(*) FROM file_metadata"), 2);
}

TEST_F(CacheDatabaseTest, SecondConnectionToALiveCacheLosesNoRow) {
  {
    CacheDatabase first = open_cache();
    // The first row stays in the log, so the second open meets a log that is in use and not one
    // left by a crash. Folding it in must not take rows away from the first connection.
    ASSERT_TRUE(CacheDatabaseTestPeer::connection(first).execute_batch("PRAGMA wal_autocheckpoint=0"));
    add(first, "a.md");

    CacheDatabase second = open_cache();
    EXPECT_EQ(second.get_file_count(), 1);
    // Each connection writes once after the other has opened, and both then have to see the same
    // three rows.
    add(first, "b.md");
    add(second, "c.md");
    EXPECT_EQ(first.get_file_count(), 3);
    EXPECT_EQ(second.get_file_count(), 3);
  }
  CacheDatabase reopened = open_cache();
  EXPECT_EQ(reopened.get_file_count(), 3);
}

// ---- Row operations

TEST_F(CacheDatabaseTest, InsertedRowReadsBackWithItsFullTextRow) {
  CacheDatabase cache = open_cache();
  std::string body = std::string(600, 'x') + " tail";
  ASSERT_TRUE(cache.insert_file_metadata_full("notes/a.md", "A", body, "hash", 10, 20, true, 3));

  auto row = cache.get_file_metadata("notes/a.md");
  ASSERT_TRUE(row);
  ASSERT_TRUE(*row);
  // The preview has 500 of the 605 bytes. The last use and the rank are empty: the row has not
  // been used, and it was not found by a search.
  FileMetadata expected{"notes/a.md", "A", std::string(500, 'x'), "hash", 10, 20, std::nullopt, true, 3,
                        std::nullopt};
  EXPECT_EQ(**row, expected);

  // The join goes over rowid, the one link between the two tables, and finds the whole body where
  // the metadata row has just the preview.
  auto full = CacheDatabaseTestPeer::connection(cache).query_row(
      "SELECT fts.body FROM file_fts fts JOIN file_metadata fm ON fm.rowid = fts.rowid WHERE fm.file_path = ?1",
      [](const sql::Row& r) { return r.text(0); }, "notes/a.md");
  EXPECT_EQ(full, body);
  // An unknown path is a successful result with nothing in it, not an error.
  EXPECT_FALSE(cache.get_file_metadata("other.md").value());
}

TEST_F(CacheDatabaseTest, PreviewIsCutAtACharacterBoundary) {
  // After 499 letters this character takes bytes 500 to 502, so a cut at 500 would split it and
  // the preview ends at 499. After 497 letters it ends exactly at byte 500 and is kept.
  const std::string three_byte = "\xE2\x82\xAC";  // the euro sign
  struct Case {
    const char* name;
    std::string body;
    size_t preview_bytes;
  } cases[] = {
      {"long ASCII", std::string(600, 'a'), 500},
      {"exactly 500 bytes", std::string(500, 'a'), 500},
      {"character over byte 500", std::string(499, 'a') + three_byte + "zz", 499},
      {"character ending at byte 500", std::string(497, 'a') + three_byte + "zz", 500},
  };
  CacheDatabase cache = open_cache();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The case name serves as the path, which lets the cases share one cache without meeting the
    // unique constraint.
    ASSERT_TRUE(cache.insert_file_metadata_full(c.name, "T", c.body, "h", 0, 0, false, 0));
    auto row = cache.get_file_metadata(c.name);
    ASSERT_TRUE(row && *row);
    EXPECT_EQ((*row)->body_preview, c.body.substr(0, c.preview_bytes));
  }
}

TEST_F(CacheDatabaseTest, DuplicateInsertFailsAndChangesNothing) {
  CacheDatabase cache = open_cache();
  add(cache, "a.md", "first body");
  auto again = cache.insert_file_metadata_full("a.md", "Other", "second body", "h2", 5, 6, true, 9);
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().message(), "UNIQUE constraint failed: file_metadata.file_path");
  EXPECT_EQ((*cache.get_file_metadata("a.md"))->title, "Title");
  // The first insert's full-text row is still there and is the only one, so the refused insert
  // left nothing in either table.
  EXPECT_EQ(count(CacheDatabaseTestPeer::connection(cache), "SELECT COUNT(*) FROM file_fts WHERE body = 'first body'"), 1);
  EXPECT_EQ(count(CacheDatabaseTestPeer::connection(cache), "SELECT COUNT(*) FROM file_fts"), 1);
}

// A replacing insert takes the path's row whole, or adds one where none is.
TEST_F(CacheDatabaseTest, ReplacingInsertLeavesOnlyTheNewRow) {
  CacheDatabase cache = open_cache();
  add(cache, "a.md", "first body");
  // The favourite flag and the use are set so that the replacement has something to lose: below,
  // the flag, the count and the last use are those of the new row.
  ASSERT_TRUE(cache.toggle_favorite("a.md"));
  ASSERT_TRUE(cache.increment_usage_count("a.md"));
  ASSERT_TRUE(cache.replace_file_metadata_full("a.md", "Other", "second body", "h2", 5, 6, false, 3));
  ASSERT_TRUE(cache.replace_file_metadata_full("b.md", "B", "b body", "h3", 7, 8, true, 0));

  auto row = *cache.get_file_metadata("a.md");
  EXPECT_EQ(row->title, "Other");
  EXPECT_EQ(row->file_hash, "h2");
  EXPECT_EQ(row->created_at, 5);
  EXPECT_FALSE(row->is_favorite);
  EXPECT_EQ(row->usage_count, 3);
  EXPECT_EQ(row->last_used_at, std::nullopt);
  EXPECT_TRUE((*cache.get_file_metadata("b.md"))->is_favorite);
  sql::Connection& connection = CacheDatabaseTestPeer::connection(cache);
  // The old body must be gone from the full-text table too. Two rows remain, one for each path.
  EXPECT_EQ(count(connection, "SELECT COUNT(*) FROM file_fts WHERE body = 'first body'"), 0);
  EXPECT_EQ(count(connection, "SELECT COUNT(*) FROM file_fts"), 2);
  EXPECT_EQ(cache.get_full_body("a.md"), "second body");
}

TEST_F(CacheDatabaseTest, FailedFullTextInsertLeavesNoHalfRow) {
  CacheDatabase cache = open_cache();
  add(cache, "a.md");
  // A stray full-text row under the next rowid makes the second statement fail.
  ASSERT_TRUE(CacheDatabaseTestPeer::connection(cache).execute_batch("INSERT INTO file_fts (rowid, title, body) VALUES (2, 'x', 'y')"));
  // The row for a.md has rowid 1, so b.md gets 2 in file_metadata and then meets the stray row in
  // file_fts. The metadata row already inserted has to be rolled back.
  auto added = cache.insert_file_metadata_full("b.md", "B", "body", "h", 1, 2, false, 0);
  ASSERT_FALSE(added);
  EXPECT_FALSE(cache.get_file_metadata("b.md").value());
  EXPECT_EQ(cache.get_file_count(), 1);
}

TEST_F(CacheDatabaseTest, OperationsOnAMissingRow) {
  CacheDatabase cache = open_cache();
  EXPECT_EQ(cache.update_file_metadata("none.md", "T", "B", "h", false).error(), sql::Error::no_rows());
  EXPECT_EQ(cache.delete_file_metadata("none.md").error(), sql::Error::no_rows());
  EXPECT_EQ(cache.toggle_favorite("none.md").error(), sql::Error::no_rows());
  // Counting a use of an unknown path succeeds and does nothing, unlike the three calls above, and
  // the count below shows that it adds no row.
  EXPECT_TRUE(cache.increment_usage_count("none.md"));
  EXPECT_EQ(cache.get_file_count(), 0);
}

// The full-text row is written again whenever what it holds changed: a
// new hash (the body or the header), or a new title with the same hash, as
// a rename gives a file whose title is its name. With neither it stays.
TEST_F(CacheDatabaseTest, UpdateRewritesTheFullTextRowWhenItsTitleOrHashChanged) {
  struct Case {
    const char* name;
    std::string title;
    std::string hash;
    std::string full_text_title, full_text_body;
  } cases[] = {
      {"same title and hash", "alphaold", "hash1", "alphaold", "old body"},
      {"a rename's title", "zuluneu", "hash1", "zuluneu", "new body"},
      {"a new hash", "alphaold", "hash2", "alphaold", "new body"},
  };
  // Each case passes the new body. In the first one the title and the hash are the same, so the
  // old body stays: the hash decides, and the body itself is not compared.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(cache_path());
    CacheDatabase cache = open_cache();
    sql::Connection& raw = CacheDatabaseTestPeer::connection(cache);
    ASSERT_TRUE(cache.insert_file_metadata_full("a.md", "alphaold", "old body", "hash1", 10, 20, false, 0));
    // The full-text row must keep this rowid when it is rewritten, or it would no longer join with
    // its metadata row.
    int64_t rowid = count(raw, "SELECT rowid FROM file_metadata");
    // The clock is moved so that the modified time can be seen to come from it, while the created
    // time stays at 10.
    clock_.set(1'800'000'000);

    ASSERT_TRUE(cache.update_file_metadata("a.md", c.title, "new body", c.hash, true));
    auto row = *cache.get_file_metadata("a.md");
    EXPECT_EQ(row->title, c.title);
    EXPECT_EQ(row->modified_at, 1'800'000'000);
    EXPECT_EQ(row->created_at, 10);
    EXPECT_TRUE(row->is_favorite);
    auto full_text = raw.query_row(
        "SELECT rowid, title, body FROM file_fts", [](const sql::Row& r) -> sql::Result<std::tuple<int64_t, std::string, std::string>> {
          return std::tuple(*r.int64(0), *r.text(1), *r.text(2));
        });
    ASSERT_TRUE(full_text) << full_text.error().message();
    EXPECT_EQ(*full_text, std::tuple(rowid, c.full_text_title, c.full_text_body));
    EXPECT_EQ(count(raw, "SELECT COUNT(*) FROM file_fts"), 1);
    // The search goes through the index, so it also shows that a changed title can be found and
    // not just read back.
    EXPECT_EQ(cache.get_search_result_count(c.title), 1);
  }
}

TEST_F(CacheDatabaseTest, DeleteRemovesBothRows) {
  CacheDatabase cache = open_cache();
  add(cache, "a.md");
  add(cache, "b.md");
  ASSERT_TRUE(cache.delete_file_metadata("a.md"));
  EXPECT_EQ(cache.get_file_count(), 1);
  // The count of full-text rows is checked separately, because get_file_count speaks for the
  // metadata table.
  EXPECT_EQ(count(CacheDatabaseTestPeer::connection(cache), "SELECT COUNT(*) FROM file_fts"), 1);
}

TEST_F(CacheDatabaseTest, UsageCountsAndLastUse) {
  CacheDatabase cache = open_cache();
  add(cache, "a.md");
  ASSERT_TRUE(cache.increment_usage_count("a.md"));
  // The second use comes five seconds after the first, so the last use has to be the later time,
  // 1,700,000,005.
  clock_.advance(5);
  ASSERT_TRUE(cache.increment_usage_count("a.md"));
  auto row = *cache.get_file_metadata("a.md");
  EXPECT_EQ(row->usage_count, 2);
  EXPECT_EQ(row->last_used_at, 1'700'000'005);

  clock_.advance(5);
  // The restored count is added to the uses already there, 2 + 3 = 5, and the call sets the last
  // use to the current time.
  ASSERT_TRUE(cache.restore_usage_count("a.md", 3));
  row = *cache.get_file_metadata("a.md");
  EXPECT_EQ(row->usage_count, 5);
  EXPECT_EQ(row->last_used_at, 1'700'000'010);
}

TEST_F(CacheDatabaseTest, ToggleFavoriteFlipsTheFlagAndGivesIt) {
  CacheDatabase cache = open_cache();
  add(cache, "a.md");
  // The call gives the flag as it is after the change: true the first time, false the second.
  EXPECT_EQ(cache.toggle_favorite("a.md"), true);
  EXPECT_TRUE((*cache.get_file_metadata("a.md"))->is_favorite);
  EXPECT_EQ(cache.toggle_favorite("a.md"), false);
  EXPECT_FALSE((*cache.get_file_metadata("a.md"))->is_favorite);
}

BatchEntry entry(std::string_view path, std::string_view title, std::string_view body, bool favorite,
                 int64_t created = 100) {
  // The entry refers to the caller's path, title and body, which have to outlive it. The modified
  // time is one more than the created time, so a test can tell which of the two was stored.
  return BatchEntry{path, title, body, "hash", created, created + 1, favorite, std::nullopt};
}

TEST_F(CacheDatabaseTest, BatchKeepsCreationAndUsageButTakesTheHeaderFavourite) {
  CacheDatabase cache = open_cache();
  std::vector<BatchEntry> first = {entry("a.md", "A", "alpha", false), entry("b.md", "B", "beta", false)};
  ASSERT_TRUE(cache.batch_insert_files(first));
  // The three uses and the favourite are set on the row alone, not in an entry, so the second
  // batch knows nothing of them.
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(cache.increment_usage_count("a.md"));
  ASSERT_TRUE(cache.toggle_favorite("a.md"));
  auto before = *cache.get_file_metadata("a.md");

  // This entry says created 500 and no favourite. The row keeps its created time of 100, takes the
  // modified time 501 and loses the flag that was toggled on.
  std::vector<BatchEntry> second = {entry("a.md", "A2", "alpha two", false, 500)};
  ASSERT_TRUE(cache.batch_insert_files(second));
  auto after = *cache.get_file_metadata("a.md");
  EXPECT_EQ(after->title, "A2");
  EXPECT_EQ(after->created_at, 100);
  EXPECT_EQ(after->modified_at, 501);
  EXPECT_EQ(after->usage_count, 3);
  EXPECT_EQ(after->last_used_at, before->last_used_at);
  EXPECT_FALSE(after->is_favorite);
  EXPECT_EQ(count(CacheDatabaseTestPeer::connection(cache), "SELECT COUNT(*) FROM file_fts WHERE body = 'alpha two'"), 1);
  EXPECT_EQ(count(CacheDatabaseTestPeer::connection(cache), "SELECT COUNT(*) FROM file_fts"), 2);
}

TEST_F(CacheDatabaseTest, BatchWithAPathTwiceKeepsTheLaterValuesAndEarlierCreation) {
  CacheDatabase cache = open_cache();
  // The second entry finds the row the first one wrote in the same batch and updates it as it
  // would an older row, so the created time stays 100.
  std::vector<BatchEntry> entries = {entry("a.md", "First", "one", false, 100),
                                     entry("a.md", "Second", "two", true, 200)};
  ASSERT_TRUE(cache.batch_insert_files(entries));
  auto row = *cache.get_file_metadata("a.md");
  EXPECT_EQ(row->title, "Second");
  EXPECT_EQ(row->created_at, 100);
  EXPECT_TRUE(row->is_favorite);
  EXPECT_EQ(count(CacheDatabaseTestPeer::connection(cache), "SELECT COUNT(*) FROM file_fts"), 1);
  // An empty batch is a success, so a caller does not have to test for one.
  EXPECT_TRUE(cache.batch_insert_files({}));
}

// A cache holding one file, "old.md", whose disk can be made to fill up.
struct CacheDatabaseTest::FillableCache {
  // With old.md in place, a rolled-back batch can be told from an emptied cache: the count has to
  // return to 1 and not to 0.
  explicit FillableCache(CacheDatabase opened) : cache(std::move(opened)) { add(cache, "old.md"); }

  // Lets the file grow by `pages` more pages; a write past them fails as on a full disk.
  void leave_room(int64_t pages) {
    // The limit counts from the file's present size, so it has to be set right before the write it
    // should stop. With 30 pages in use and room for 8, the limit is 38.
    ASSERT_TRUE(db.execute_batch("PRAGMA max_page_count=" + std::to_string(count(db, "PRAGMA page_count") + pages)));
  }
  void lift_limit() { ASSERT_TRUE(db.execute_batch("PRAGMA max_page_count=1073741823")); }

  // The files in the cache, counted in its table and in its full-text index.
  void expect_files(int64_t files) {
    EXPECT_EQ(cache.get_file_count(), files);
    EXPECT_EQ(count(db, "SELECT COUNT(*) FROM file_fts"), files);
  }

  // The cache has to be declared before db, which refers to the connection inside it. For the same
  // reason this struct should not be copied or moved.
  CacheDatabase cache;
  sql::Connection& db = CacheDatabaseTestPeer::connection(cache);
};

TEST_F(CacheDatabaseTest, BatchThatFailsPartWayLeavesTheCacheUnchanged) {
  FillableCache full(open_cache());
  // Eight pages of 16384 bytes make 128 KiB. That is plenty for the three small entries, but not
  // for the body of 1 MiB that follows.
  full.leave_room(8);

  std::string huge(1 << 20, 'w');  // far more than the pages left: the disk is "full"
  std::vector<BatchEntry> entries = {entry("a.md", "A", "a", false), entry("b.md", "B", "b", false),
                                     entry("c.md", "C", "c", false), entry("d.md", "D", huge, false)};
  // The large entry comes last, so the failure strikes after the others have been taken, and those
  // have to be undone as well.
  auto written = full.cache.batch_insert_files(entries);
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error().message(), "database or disk is full");
  full.expect_files(1);
}

// Files written a batch at a time share one transaction: a later failure,
// or a writer dropped before it commits, leaves the cache as it was.
TEST_F(CacheDatabaseTest, ABatchWriterIsAllOrNothing) {
  FillableCache full(open_cache());
  std::vector<BatchEntry> first = {entry("a.md", "A", "a", false), entry("b.md", "B", "b", false)};
  {
    auto dropped = full.cache.begin_batch();
    ASSERT_TRUE(dropped);
    ASSERT_TRUE(dropped->write(first));
  }
  EXPECT_EQ(full.cache.get_file_count(), 1);

  // The room is measured after the dropped batch has been undone, so it counts from the cache with
  // one file.
  full.leave_room(8);
  std::string huge(1 << 20, 'w');
  std::vector<BatchEntry> second = {entry("c.md", "C", huge, false)};
  auto writer = full.cache.begin_batch();
  ASSERT_TRUE(writer);
  ASSERT_TRUE(writer->write(first));
  auto failed = writer->write(second);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().message(), "database or disk is full");
  // The write of the first entries succeeded, but after a failed write the writer must not commit
  // a part of the batch.
  EXPECT_FALSE(writer->commit());
  full.expect_files(1);

  // The same entries go in once there is room, which shows that the failure left the connection
  // usable: one old file, two small ones and the large one make 4.
  full.lift_limit();
  auto again = full.cache.begin_batch();
  ASSERT_TRUE(again);
  ASSERT_TRUE(again->write(first));
  ASSERT_TRUE(again->write(second));
  ASSERT_TRUE(again->commit());
  full.expect_files(4);
}

// The full-text rows of a batch are written out at its end, so a disk that
// fills then fails the commit, which leaves the cache as it was.
TEST_F(CacheDatabaseTest, ACommitThatCannotWriteLeavesTheCacheAsItWas) {
  FillableCache full(open_cache());
  std::string long_body(1 << 18, 'w');
  std::vector<BatchEntry> entries = {entry("a.md", "A", long_body, false), entry("b.md", "B", "beta", false)};
  auto writer = full.cache.begin_batch();
  ASSERT_TRUE(writer);
  ASSERT_TRUE(writer->write(entries));
  // The limit is set after write has succeeded, so the first step that needs another page is the
  // commit.
  full.leave_room(0);
  auto committed = writer->commit();
  ASSERT_FALSE(committed);
  EXPECT_EQ(committed.error().message(), "database or disk is full");
  full.lift_limit();
  EXPECT_EQ(full.cache.get_file_count(), 1);
  // The query goes through the index, where words of the failed batch could remain even when the
  // row count is right. The integrity check below compares the index with the stored text.
  EXPECT_EQ(count(full.db, "SELECT COUNT(*) FROM file_fts WHERE file_fts MATCH 'beta'"), 0);
  EXPECT_EQ(full.cache.validate_cache_integrity(), true);
}

// Numbered files with bodies long enough to fill many pages.
struct ManyEntries {
  explicit ManyEntries(size_t count) {
    // The names are complete before the first entry is made. An entry refers to its name, and a
    // vector that still grows would move the strings.
    for (size_t i = 0; i < count; ++i) names.push_back("n" + std::to_string(i) + ".md");
    for (const std::string& name : names) entries.push_back(entry(name, "Numbered", body, false));
  }
  std::string body = std::string(3000, 'q') + " words to find";
  std::vector<std::string> names;
  std::vector<BatchEntry> entries;
};

// A batch goes through a rollback journal and leaves the file in its log
// afterwards, however it ends; with another connection open it stays in
// the log and still writes.
TEST_F(CacheDatabaseTest, ABatchWritesThroughAJournalAndReturnsToTheLog) {
  CacheDatabase cache = open_cache();
  sql::Connection& db = CacheDatabaseTestPeer::connection(cache);
  auto journal_mode = [&db] {
    return db.query_row("PRAGMA journal_mode", [](const sql::Row& row) { return row.text(0); }).value_or("?");
  };
  ManyEntries many(20);
  // The first ten entries are for the batch that commits. The other ten are written twice, first
  // in a dropped batch and then with a second connection open.
  std::span<const BatchEntry> half(many.entries.data(), 10), rest(many.entries.data() + 10, 10);
  {
    auto writer = cache.begin_batch();
    ASSERT_TRUE(writer);
    // Mode "delete" is SQLite's rollback journal, which is removed when the transaction ends.
    EXPECT_EQ(journal_mode(), "delete");
    ASSERT_TRUE(writer->write(half));
    ASSERT_TRUE(writer->commit());
    EXPECT_EQ(journal_mode(), "wal");
  }
  {
    // The dropped batch has to restore the log mode as well, which its destructor does at the end
    // of the block.
    auto dropped = cache.begin_batch();
    ASSERT_TRUE(dropped);
    ASSERT_TRUE(dropped->write(rest));
  }
  EXPECT_EQ(journal_mode(), "wal");
  EXPECT_EQ(cache.get_file_count(), 10);

  // SQLite cannot take a file out of log mode while another connection uses it, so this batch has
  // to carry on in the log instead of failing.
  CacheDatabase second = open_cache();
  auto writer = cache.begin_batch();
  ASSERT_TRUE(writer);
  EXPECT_EQ(journal_mode(), "wal");
  ASSERT_TRUE(writer->write(rest));
  ASSERT_TRUE(writer->commit());
  EXPECT_EQ(second.get_file_count(), 20);
}

// The reader sees what was committed, never a batch in progress, and the
// batch still writes while it is open.
TEST_F(CacheDatabaseTest, AReaderSeesTheCacheAsLastCommitted) {
  CacheDatabase cache = open_cache();
  add(cache, "a.md", "alpha text");
  auto reader = CacheDatabase::open_reader(cache_path());
  ASSERT_TRUE(reader) << reader.error().message();
  ManyEntries many(3);
  // The batch begins with the reader already open, and its rows and the removal are not committed
  // until the reads below are done.
  auto writer = cache.begin_batch();
  ASSERT_TRUE(writer);
  ASSERT_TRUE(writer->write(many.entries));
  ASSERT_TRUE(writer->remove("a.md"));
  // The reader still counts the one old file, not the three new ones, and finds its text both by
  // path and by search.
  EXPECT_EQ(reader->get_file_count(), 1);
  EXPECT_EQ(reader->get_full_body("a.md"), "alpha text");
  EXPECT_EQ(reader->search_files("alpha", std::nullopt, std::nullopt)->size(), 1u);
  ASSERT_TRUE(writer->commit());
  EXPECT_EQ(reader->get_file_count(), 3);
  EXPECT_EQ(reader->get_search_result_count("alpha"), 0);
  // The path exists for the reader by now, so the refusal comes from its being a reader and not
  // from a missing row.
  EXPECT_FALSE(reader->increment_usage_count(many.names[0]));
}

// A process that dies mid-batch, after the batch's pages reached the file,
// leaves a journal that puts the cache back as it was on the next open.
TEST_F(CacheDatabaseTest, ACrashMidBatchLeavesTheCacheAsItWas) {
  {
    CacheDatabase cache = open_cache();
    add(cache, "old.md", "kept words");
  }
  // The size is taken with the cache closed, when the log has been folded in, so that growth of
  // the file itself can be seen later.
  auto before = std::filesystem::file_size(cache_path());
  ManyEntries many(200);
  // No connection is open at this point. SQLite connections must not be carried across a fork, so
  // the child opens its own.
  pid_t child = ::fork();
  ASSERT_NE(child, -1);
  if (child == 0) {
    auto cache = CacheDatabase::open(cache_path());
    // With a page cache of 8 pages, the 200 bodies of 3000 bytes do not fit in memory, and SQLite
    // writes changed pages to the file before any commit.
    if (!cache || !CacheDatabaseTestPeer::connection(*cache).execute_batch("PRAGMA cache_size=8")) ::_exit(2);
    auto writer = cache->begin_batch();
    // The exit codes 2 and 3 tell the parent which step failed. _exit runs no destructors, so the
    // writer cannot roll back and the journal stays.
    if (!writer || !writer->write(many.entries)) ::_exit(3);
    ::_exit(0);  // no commit, no clean-up
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  // These two checks show that the crash is a real one: the journal is there, and unfinished pages
  // have reached the database file.
  ASSERT_TRUE(std::filesystem::exists(cache_path().native() + "-journal"));
  ASSERT_GT(std::filesystem::file_size(cache_path()), before);  // the batch's pages are in the file

  // SQLite finds the leftover journal on opening and plays it back before anything is read.
  CacheDatabase reopened = open_cache();
  EXPECT_EQ(reopened.validate_cache_integrity(), true);
  EXPECT_EQ(reopened.get_file_count(), 1);
  auto found = reopened.search_files("kept", std::nullopt, std::nullopt);
  ASSERT_TRUE(found);
  ASSERT_EQ(found->size(), 1u);
  // Each unfinished body contains the word "find", so a single hit would mean that a part of the
  // batch survived.
  EXPECT_EQ(reopened.get_search_result_count("find"), 0);
}

TEST(FileMetadataJson, HasTheTenKeysInOrder) {
  FileMetadata metadata{"a.md", "A", "B", "hash", 1, 2, std::nullopt, true, 0, std::nullopt};
  nlohmann::ordered_json json = metadata;
  // The text is compared and not the parsed value, because the order of the keys counts, and
  // values that are not there have to be written as null.
  EXPECT_EQ(json.dump(),
            R"({"file_path":"a.md","title":"A","body_preview":"B","file_hash":"hash","created_at":1,)"
            R"("modified_at":2,"last_used_at":null,"is_favorite":true,"usage_count":0,"rank":null})");
  metadata.last_used_at = 7;
  metadata.rank = -1.5;
  json = metadata;
  EXPECT_EQ(json["last_used_at"], 7);
  EXPECT_EQ(json["rank"], -1.5);
}

// ---- Query escaping

TEST(EscapeFts5Query, QuotesEachPieceAsAPrefixTerm) {
  // A query is split at white space, hyphens and null bytes, and each piece is quoted and starred:
  // e-mail becomes "e"* "mail"*. In quotes, words such as NOT are plain text and not operators,
  // and a quote inside a piece is doubled. A query of separators alone gives an empty expression.
  struct Case {
    std::string_view query;
    std::string_view expression;
  } cases[] = {
      {"", ""},
      {" \t\n\xE3\x80\x80", ""},
      {"-", ""},
      {" - -- ", ""},
      {"hello", "\"hello\"*"},
      {"  two  words ", "\"two\"* \"words\"*"},
      {"e-mail", "\"e\"* \"mail\"*"},
      {"-lead trail-", "\"lead\"* \"trail\"*"},
      {"a\"b", "\"a\"\"b\"*"},
      {"no\xC2\xA0" "break", "\"no\"* \"break\"*"},
      {"caf\xC3\xA9", "\"caf\xC3\xA9\"*"},
      {"NOT AND OR", "\"NOT\"* \"AND\"* \"OR\"*"},
      {std::string_view("a\0b", 3), "\"a\"* \"b\"*"},
  };
  for (const Case& c : cases) EXPECT_EQ(escape_fts5_query(c.query), c.expression) << c.query;
}

// A pasted text counts only up to the bounds: its first terms, within its
// first bytes (never cutting a character).
TEST(EscapeFts5Query, KeepsToTheBoundsOfASearch) {
  std::string words, first_words;
  // Three times as many words as allowed are built, and beside them the text that holds just the
  // allowed number. Both have to give the same expression.
  for (size_t i = 0; i < 3 * kMostSearchTerms; ++i) {
    std::string word = "w" + std::to_string(i) + " ";
    words += word;
    if (i < kMostSearchTerms) first_words += word;
  }
  EXPECT_EQ(escape_fts5_query(words), escape_fts5_query(first_words));

  // One byte is left below the bound. The character that follows needs more than one, so it is
  // dropped whole, while the single-byte y in the next check still fits. The tail is past the
  // bound in both.
  std::string long_word(kMostSearchBytes - 1, 'x');
  EXPECT_EQ(escape_fts5_query(long_word + "Ã© tail"), "\"" + long_word + "\"*");
  EXPECT_EQ(escape_fts5_query(long_word + "y tail"), "\"" + long_word + "y\"*");
}

TEST_F(CacheDatabaseTest, EscapedQueriesAreValidExpressions) {
  CacheDatabase cache = open_cache();
  add(cache, "a.md", "Send an e-mail to the team");
  // These contain quotes, brackets, stars, colons and operators of the FTS5 query language.
  // Unescaped, several of them would be syntax errors, so what counts is that each runs, not what
  // it finds.
  for (std::string_view query : {"e-mail", "a\"b", "\"", "NEAR(", "*", "col:umn", "(a OR b)", "^start", "x AND"}) {
    auto matched = CacheDatabaseTestPeer::connection(cache).query_row("SELECT COUNT(*) FROM file_fts WHERE file_fts MATCH ?1",
                                                [](const sql::Row& row) { return row.int64(0); },
                                                escape_fts5_query(query));
    EXPECT_TRUE(matched) << query << ": " << matched.error().message();
  }
  // The query becomes "e"* "mai"*, and the stored e-mail is indexed as two words too, so the
  // unfinished second word still matches by its prefix.
  auto hits = CacheDatabaseTestPeer::connection(cache).query_row("SELECT COUNT(*) FROM file_fts WHERE file_fts MATCH ?1",
                                           [](const sql::Row& row) { return row.int64(0); },
                                           escape_fts5_query("e-mai"));
  EXPECT_EQ(hits, 1);
}

TEST_F(CacheDatabaseTest, AStoppedSearchEndsEarlyAndLeavesTheConnectionAsItWas) {
  CacheDatabase cache = open_cache();
  for (int i = 0; i < 500; ++i) add(cache, "p" + std::to_string(i) + ".md", "common text " + std::to_string(i));
  std::stop_source stopped;
  // The stop is requested before the search begins, so the result does not depend on timing.
  stopped.request_stop();
  // Enough rows that each statement runs past the first look at the token.
  for (std::string_view query : {"common", "c", ""}) {
    SCOPED_TRACE(query);
    auto page = cache.search_files(query, 500, std::nullopt, stopped.get_token());
    ASSERT_FALSE(page);
    // The caller gets SQLite's interrupt code, so it can tell a stopped search from one that
    // failed or found nothing.
    EXPECT_EQ(page.error().sqlite_code(), SQLITE_INTERRUPT);
    // The count of an empty query is checked further down without a stop, but not here.
    if (!query.empty()) {
      auto count = cache.get_search_result_count(query, stopped.get_token());
      ASSERT_FALSE(count);
      EXPECT_EQ(count.error().sqlite_code(), SQLITE_INTERRUPT);
    }
    // Without a stop the same search runs to the end, and writes still work.
    EXPECT_EQ(cache.search_files(query, 500, std::nullopt).value_or(std::vector<FileMetadata>{}).size(), 500u);
    EXPECT_EQ(cache.get_search_result_count(query), 500);
  }
  // A write after the last round shows that no stop is left on the connection; it makes the 501st
  // row.
  add(cache, "after.md");
  EXPECT_EQ(cache.get_file_count(), 501);
}

}  // namespace
}  // namespace qb::cache_db

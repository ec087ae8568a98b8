/*
 * Tests that exporting a legacy prompt database into a vault of Markdown files can be run,
 * refused, interrupted, repeated and rolled back without losing a user's file. The shared fixture
 * builds the database in a temporary folder under a fixed clock, runs the migration, and hands
 * back file names and titles to compare. State lives on disk in two places: the config folder
 * holds the database, its backups, the completion marker and the record of migrated files, while
 * the vault holds the Markdown files and the search cache. A test usually fills the database,
 * plants obstacles, migrates, then inspects both folders. A derived fixture kills a migration in a
 * child process before each of its tests.
 */
#include "migration/migration.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <map>

#include "common/sha256.h"
#include "common/text.h"
#include "file_parser/file_parser.h"
#include "support/captured_lines.h"
#include "support/file_size_limit.h"
#include "support/temp_dir.h"
#include "vault_manager/vault_manager.h"

namespace qb::migration {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::UnorderedElementsAre;

// The clock stands still at this second, so it turns up in backup file names and in the cache's
// modified_at. It differs from kCreated so that a check can tell which of the two times was used.
constexpr int64_t kNow = 1'700'000'000;
constexpr int64_t kCreated = 1'600'000'000;

// The defaults let a test write {"A"} for an ordinary prompt whose body is "Body" and which is no
// favourite.
struct LegacyPrompt {
  std::string title;
  std::string body = "Body";
  bool is_favorite = false;
};

class MigrationTest : public ::testing::Test {
 protected:
  fs::path config() const { return dir_ / "config"; }
  fs::path vault() const { return dir_ / "vault"; }
  fs::path legacy_file() const { return config() / "quillbeacon.db"; }

  // A legacy database holding `prompts`, each created at kCreated.
  void make_legacy(const std::vector<LegacyPrompt>& prompts) {
    // The legacy class creates the schema and the rows, then a second raw connection sets columns
    // that create_prompt is not given here. A failed ASSERT returns from this helper only, so the
    // calling test goes on.
    fs::create_directories(config());
    auto legacy = legacy_db::Database::open(legacy_file());
    ASSERT_TRUE(legacy) << legacy.error().message();
    for (const auto& prompt : prompts) {
      auto created = legacy->create_prompt(prompt.title, prompt.body);
      ASSERT_TRUE(created);
      if (prompt.is_favorite) {
        // A toggle marks the prompt as a favourite because a freshly created one starts without
        // the flag.
        ASSERT_TRUE(legacy->toggle_favorite(created->id));
      }
    }
    auto raw = sql::Connection::open(legacy_file());
    // With no WHERE clause the update reaches every prompt. The count of 3 is there to be
    // recognised in the cache row later.
    ASSERT_TRUE(raw->execute("UPDATE prompts SET created_at = ?1, usage_count = 3", kCreated));
  }

  // A failed migration is reported as a non-fatal failure and yields empty stats, so the caller's
  // count checks fail as well instead of reading a missing value. Tests that expect an error call
  // migrate_from_database directly.
  ExportStats migrate() {
    auto stats = migrate_from_database(vault(), config());
    EXPECT_TRUE(stats) << stats.error().message();
    return stats.value_or(ExportStats{});
  }

  // The Markdown files at the top of the vault.
  std::vector<std::string> vault_files() const {
    // The comparison is case-sensitive, so "C.MD" is not listed, while a folder or a link named
    // "*.md" is. Directory order is unspecified, which is why tests with several files compare
    // without order. The iterator throws when the vault does not exist.
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(vault()))
      if (entry.path().extension() == ".md") names.push_back(entry.path().filename().string());
    return names;
  }

  // Opening the file through the legacy class and listing it also proves that it is a usable
  // database, which matters when the file is a backup.
  std::vector<std::string> legacy_titles(const fs::path& file) {
    auto legacy = legacy_db::Database::open(file);
    auto prompts = legacy->list_prompts();
    std::vector<std::string> titles;
    for (const auto& prompt : *prompts) titles.push_back(prompt.title);
    return titles;
  }

  test::TempDir dir_;
  // GoogleTest builds a new fixture for each test, so every test starts at kNow with its own
  // folder, whatever an earlier one did with advance().
  test::FixedClock clock_{kNow};
};

// The status is checked for the four combinations of database and marker. The marker without a
// database is the one that makes no sense, and it has its own status.
TEST_F(MigrationTest, StatusFollowsTheDatabaseAndTheMarker) {
  struct Case {
    bool database, marker;
    MigrationStatus status;
    std::string_view text;
  } cases[] = {
      {false, false, MigrationStatus::NotNeeded, "\"NotNeeded\""},
      {true, false, MigrationStatus::Required, "\"Required\""},
      {true, true, MigrationStatus::CompletedCanCleanup, "\"CompletedCanCleanup\""},
      {false, true, MigrationStatus::Inconsistent, "\"Inconsistent\""},
  };
  for (const auto& c : cases) {
    fs::remove_all(config());
    fs::create_directories(config());
    // An empty file is enough here: the status depends on the file being there, not on its holding
    // a readable database.
    if (c.database) test::write_file(legacy_file(), "");
    if (c.marker) test::write_file(config() / ".migration_completed", "");
    MigrationStatus status = detect_migration_status(config());
    EXPECT_EQ(status, c.status) << c.text;
    EXPECT_EQ(nlohmann::ordered_json(status).dump(), c.text);
  }
}

// A header carries only what the file name cannot say. "Weekly report" needs none, while "a/b: c?"
// becomes "a-b- c-.md" and so needs its title spelled out. In "Line\nbreak\r\n---" each control
// character turns into one space, giving one space and then two. Titles that are empty, blank or
// start with a dot fall back to "Untitled.md".
TEST_F(MigrationTest, EachPromptBecomesAFileThatReadsBackAsThePrompt) {
  struct Case {
    LegacyPrompt prompt;
    std::string file;
    std::string content;
  } cases[] = {
      {{"Weekly report", "Sum up the week."}, "Weekly report.md", "Sum up the week."},
      {{"Weekly report", "Sum up the week.", true}, "Weekly report.md",
       "---\nis_favorite: true\n---\n\nSum up the week."},
      {{"a/b: c?"}, "a-b- c-.md", "---\ntitle: \"a/b: c?\"\n---\n\nBody"},
      {{"Say \"hi\" \\ bye", "Body", true}, "Say -hi- - bye.md",
       "---\ntitle: \"Say \\\"hi\\\" \\\\ bye\"\nis_favorite: true\n---\n\nBody"},
      {{"Trailing "}, "Trailing.md", "---\ntitle: \"Trailing \"\n---\n\nBody"},
      {{"Line\nbreak\r\n---"}, "Line break  ---.md", "---\ntitle: \"Line\\nbreak\\r\\n---\"\n---\n\nBody"},
      {{""}, "Untitled.md", "---\ntitle: \"\"\n---\n\nBody"},
      {{" \t "}, "Untitled.md", "---\ntitle: \" \\t \"\n---\n\nBody"},
      {{".env"}, "Untitled.md", "---\ntitle: \".env\"\n---\n\nBody"},
      {{"Bell\x07?"}, "Bell\x07-.md", "---\ntitle: \"Bell\\x07?\"\n---\n\nBody"},
      // A body that begins like a header is kept whole behind an empty one.
      {{"Looks like a header", "---\ntitle: Other\n---\nText"}, "Looks like a header.md",
       "---\n\n---\n\n---\ntitle: Other\n---\nText"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.prompt.title);
    // Each case needs an empty vault. The first two share the title "Weekly report", so a leftover
    // file would push the second to a numbered name.
    fs::remove_all(dir_.path());
    fs::create_directories(dir_.path());
    make_legacy({c.prompt});
    ExportStats stats = migrate();
    EXPECT_EQ(stats, (ExportStats{1, 0, {}}));
    ASSERT_THAT(vault_files(), ElementsAre(c.file));

    fs::path file = vault() / c.file;
    std::string content = test::read_file(file);
    EXPECT_EQ(content, c.content);
    // The file takes its modification time from the prompt's creation time, to the whole second,
    // although it is written at kNow.
    struct stat info {};
    ASSERT_EQ(::stat(file.c_str(), &info), 0);
    EXPECT_EQ(info.st_mtim.tv_sec, kCreated);
    EXPECT_EQ(info.st_mtim.tv_nsec, 0);

    // This reads the title the way the format intends: the header's title wins, and the file name
    // stands in when there is no header or it has no title.
    auto header = file_parser::extract_frontmatter(content);
    std::string title = header.frontmatter && header.frontmatter->title ? *header.frontmatter->title
                                                                         : file_parser::title_from_file_name(file);
    EXPECT_EQ(title, c.prompt.title);
    EXPECT_EQ(header.frontmatter && header.frontmatter->is_favorite.value_or(false), c.prompt.is_favorite);
    // Trimming removes the blank line that separates header and body. It cannot hide a difference
    // in the prompts, since no body here starts or ends with whitespace.
    EXPECT_EQ(common::trim_unicode_whitespace(std::string_view(content).substr(header.body_offset)), c.prompt.body);

    auto cache = cache_db::CacheDatabase::open(vault() / ".quillbeacon" / "cache.db");
    ASSERT_TRUE(cache);
    auto row = cache->get_file_metadata(c.file);
    // The outer check is for a failed lookup, the inner one for a missing row.
    ASSERT_TRUE(row && *row);
    EXPECT_EQ((*row)->title, c.prompt.title);
    EXPECT_EQ((*row)->file_hash, common::sha256_hex(content));
    EXPECT_EQ((*row)->created_at, kCreated);
    // The row's modified_at is kNow even though the file's own modification time is kCreated, so
    // the two must not be taken for the same value.
    EXPECT_EQ((*row)->modified_at, kNow);
    EXPECT_EQ((*row)->is_favorite, c.prompt.is_favorite);
    EXPECT_EQ((*row)->usage_count, 3);
  }
}

// "Notes.md" is taken by a file, "Notes 1.md" by a folder and "Notes 2.md" by a link, so the three
// prompts called "Notes" get the numbers 3, 4 and 5. The other two become "Untitled.md" and
// "-.md", which makes five exports beside three planted entries.
TEST_F(MigrationTest, TakenNamesAreNumberedAndNothingThereIsReplacedOrFollowed) {
  make_legacy({{"Notes", "first"}, {"Notes", "second"}, {"Notes", "third"}, {"", "a"}, {"?", "b"}});
  test::write_file(vault() / "Notes.md", "mine");
  fs::create_directories(vault() / "Notes 1.md");
  // A dangling link must not be written through.
  fs::create_symlink(dir_ / "outside.md", vault() / "Notes 2.md");

  EXPECT_EQ(migrate().success_count, 5u);
  EXPECT_THAT(vault_files(), UnorderedElementsAre("Notes.md", "Notes 1.md", "Notes 2.md", "Notes 3.md",
                                                  "Notes 4.md", "Notes 5.md", "Untitled.md", "-.md"));
  EXPECT_EQ(test::read_file(vault() / "Notes.md"), "mine");
  // The link's target must still be missing, since opening "Notes 2.md" for writing would have
  // created it.
  EXPECT_FALSE(fs::exists(dir_ / "outside.md"));
  // The numbered files keep the title through their header.
  std::vector<std::string> bodies;
  for (auto name : {"Notes 3.md", "Notes 4.md", "Notes 5.md"}) {
    auto document = file_parser::parse_markdown_file(vault() / name);
    ASSERT_TRUE(document) << name;
    EXPECT_EQ(document->title, "Notes") << name;
    bodies.push_back(document->body);
  }
  // The three prompts tie on title, so which body lands under which number is left open.
  EXPECT_THAT(bodies, UnorderedElementsAre("first", "second", "third"));
}

TEST_F(MigrationTest, TheHeaderIsDecidedByTheFinalName) {
  make_legacy({{"Foo", "one"}, {"Foo", "two", true}});
  EXPECT_EQ(migrate().success_count, 2u);
  std::vector<std::pair<std::string, bool>> read_back;
  for (auto name : {"Foo.md", "Foo 1.md"}) {
    auto document = file_parser::parse_markdown_file(vault() / name);
    ASSERT_TRUE(document) << name;
    read_back.emplace_back(document->title, document->is_favorite);
  }
  // Favourites come first: the favourite gets Foo.md with only its flag.
  EXPECT_THAT(read_back, ElementsAre(std::pair{std::string("Foo"), true}, std::pair{std::string("Foo"), false}));
  EXPECT_EQ(test::read_file(vault() / "Foo.md"), "---\nis_favorite: true\n---\n\ntwo");
  // Read from its name alone this file would be titled "Foo 1", so the header has to name the real
  // title. Deciding on the header before the number is chosen would lose it.
  EXPECT_EQ(test::read_file(vault() / "Foo 1.md"), "---\ntitle: \"Foo\"\n---\n\none");
}

// The completed marker is what blocks a second run. The rollback takes it away, after which the
// same call succeeds again.
TEST_F(MigrationTest, ASecondRunIsRefusedOnceMarked) {
  make_legacy({{"A"}});
  migrate();
  auto again = migrate_from_database(vault(), config());
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().message(), "The migration has already been completed");
  EXPECT_THAT(vault_files(), ElementsAre("A.md"));
  // A rollback lifts the refusal.
  ASSERT_TRUE(rollback_migration(config(), vault(), true));
  EXPECT_TRUE(migrate_from_database(vault(), config()));
}

TEST_F(MigrationTest, AFullDiskExportsNothingLeavesNoFilesAndNoMarker) {
  // Control characters take four bytes each in the header, so the prompt's
  // file outgrows a limit that its database, its backup and the cache fit.
  std::string title(300000, '\x01');
  make_legacy({{title, "body"}});
  constexpr size_t kLimit = 1024 * 1024;
  // These two checks guard the setup: 300,000 control characters at four bytes each make 1,200,000
  // bytes, above the limit of 1,048,576, while the database stores them as single bytes and stays
  // below it.
  ASSERT_LT(fs::file_size(legacy_file()), kLimit);
  ASSERT_GT(file_parser::yaml_double_quoted(title).size(), kLimit);
  // A prompt that cannot be written does not make the call fail: it returns stats with the prompt
  // counted as failed and listed as its title followed by the system's error in brackets. The
  // checks are folded into a single bool for the helper to pass on.
  bool counted = test::with_file_size_limit(kLimit, [&] {
    auto stats = migrate_from_database(vault(), config());
    return stats && stats->success_count == 0 && stats->failed_count == 1 &&
           stats->failed_prompts[0] == title + " (File too large (os error 27))";
  });
  EXPECT_TRUE(counted);
  EXPECT_TRUE(vault_files().empty());
  // With a failure counted, the marker is held back, and that is what lets the next run go ahead.
  EXPECT_EQ(detect_migration_status(config()), MigrationStatus::Required);
  EXPECT_EQ(migrate().success_count, 1u);  // with room again, it goes through
}

// What the counts say is what the vault holds: a prompt whose file was
// written is exported, and a row the cache held for its name before gives
// way to the file's.
TEST_F(MigrationTest, EveryWrittenFileCountsAndLongTitlesAreCut) {
  // A title too long for a file name is cut at a character boundary.
  std::string long_title = std::string(199, 'x') + "\xC3\xA9 tail";
  make_legacy({{"Alpha"}, {long_title}, {"Cached already"}, {"Omega"}});
  fs::create_directories(vault() / ".quillbeacon");
  {
    // The block closes this connection before the migration opens the same cache. The planted row
    // has a title and a hash that match no file, so a row left unreplaced would be noticed.
    auto cache = cache_db::CacheDatabase::open(vault() / ".quillbeacon" / "cache.db");
    ASSERT_TRUE(cache->insert_file_metadata_full("Cached already.md", "t", "b", "h", 1, 1, false, 0));
  }

  EXPECT_EQ(migrate(), (ExportStats{4, 0, {}}));
  auto cache = cache_db::CacheDatabase::open(vault() / ".quillbeacon" / "cache.db");
  ASSERT_TRUE(cache);
  auto row = cache->get_file_metadata("Cached already.md");
  ASSERT_TRUE(row && *row);
  EXPECT_EQ((*row)->title, "Cached already");
  EXPECT_EQ((*row)->file_hash, common::sha256_hex(test::read_file(vault() / "Cached already.md")));
  // The two-byte character follows 199 x's, and the expected name stops right before it, so no
  // half character ends up in the name.
  std::string cut_name = std::string(199, 'x') + ".md";
  EXPECT_THAT(vault_files(), UnorderedElementsAre("Alpha.md", cut_name, "Cached already.md", "Omega.md"));
  // Only the name is shortened. The header keeps the whole title, so nothing of the prompt is
  // lost.
  EXPECT_EQ(file_parser::parse_markdown_file(vault() / cut_name)->title, long_title);
  EXPECT_EQ(detect_migration_status(config()), MigrationStatus::CompletedCanCleanup);
}

// Having nothing to export is still a completed migration, with zero counts, a backup, an empty
// marker file and a cache.
TEST_F(MigrationTest, EmptyDatabaseStillGetsItsBackupAndMarker) {
  make_legacy({});
  ExportStats stats = migrate();
  EXPECT_EQ(nlohmann::ordered_json(stats).dump(), R"({"success_count":0,"failed_count":0,"failed_prompts":[]})");
  // The number in the name is the clock's time in seconds, here kNow. Rollback depends on these
  // names to find the newest backup.
  EXPECT_TRUE(fs::exists(config() / "backups" / "quillbeacon_1700000000.db"));
  EXPECT_TRUE(fs::exists(config() / ".migration_completed"));
  EXPECT_EQ(fs::file_size(config() / ".migration_completed"), 0u);
  EXPECT_TRUE(fs::exists(vault() / ".quillbeacon" / "cache.db"));
}

TEST_F(MigrationTest, BackupIsAWholeDatabaseCopy) {
  make_legacy({{"One"}, {"Two"}});
  migrate();
  EXPECT_THAT(legacy_titles(config() / "backups" / "quillbeacon_1700000000.db"), ElementsAre("One", "Two"));
  // The legacy database stays where it is.
  EXPECT_THAT(legacy_titles(legacy_file()), ElementsAre("One", "Two"));
}

// Each case breaks a different step and expects the exact message. Whatever the step, no marker
// may appear and no Markdown file may be left in the vault.
TEST_F(MigrationTest, FailedStepsLeaveNoMarker) {
  // An ordinary file used as a parent folder makes creating the vault fail with "Not a directory",
  // whatever rights the test runs with.
  test::write_file(dir_ / "a-file", "");
  struct Case {
    std::string_view name;
    std::function<void()> prepare;
    fs::path vault;
    std::string message;
  } cases[] = {
      {"no legacy database", [&] { fs::create_directories(config()); }, vault(),
       "No such file or directory (os error 2)"},
      {"vault cannot be created", [&] { make_legacy({{"A"}}); }, dir_ / "a-file" / "vault",
       "Not a directory (os error 20)"},
      {"vault in another vault's cache folder",
       [&] {
         make_legacy({{"A"}});
         test::write_file(vault() / ".quillbeacon" / "cache.db", "");
       },
       vault() / ".quillbeacon" / "sub",
       "A vault's .quillbeacon folder holds its search cache and cannot be a vault: " +
           (vault() / ".quillbeacon" / "sub").string() + ". Choose the folder that holds it."},
      {"unreadable prompts",
       [&] {
         make_legacy({{"A"}});
         auto raw = sql::Connection::open(legacy_file());
         // SQLite stores text in a numeric column when it cannot convert it, so the update
         // succeeds and the trouble shows only when the prompts are read.
         ASSERT_TRUE(raw->execute_batch("UPDATE prompts SET usage_count = 'x'"));
       },
       vault(), "Invalid column type Text at index: 4, name: usage_count"},
      {"damaged record of migrated files",
       [&] {
         make_legacy({{"A"}});
         // The line is valid JSON but has a number where the vault's path belongs. A record that
         // cannot be read stops the migration before it writes a file.
         test::write_file(config() / ".migrated_files.jsonl", "{\"vault\": 1}\n");
       },
       vault(), "Cannot read the record of migrated files " + (config() / ".migrated_files.jsonl").string() +
                    ": unexpected line 1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Both folders are cleared before prepare() runs, so the files planted for one case cannot
    // trip the next.
    fs::remove_all(config());
    fs::remove_all(vault());
    c.prepare();
    auto stats = migrate_from_database(c.vault, config());
    ASSERT_FALSE(stats);
    EXPECT_EQ(stats.error().message(), c.message);
    EXPECT_FALSE(fs::exists(config() / ".migration_completed"));
    // The vault may not exist after an early failure, and listing a missing folder would throw, so
    // existence is tested first.
    EXPECT_FALSE(fs::exists(vault()) && !vault_files().empty());
  }
}

// Two migrations leave two backups, and the rollback must take the later one. Of the exported
// files, Kept.md and the numbered file for the "Notes" prompt go, while Edited.md stays because
// its content no longer matches the recorded hash.
TEST_F(MigrationTest, RollbackRestoresTheNewestBackupAndRemovesOnlyUnchangedExports) {
  make_legacy({{"Kept"}});
  migrate();  // backup quillbeacon_1700000000.db holds "Kept"
  {
    auto legacy = legacy_db::Database::open(legacy_file());
    ASSERT_TRUE(legacy->create_prompt("Edited", "original"));
    ASSERT_TRUE(legacy->create_prompt("Notes", "from the database"));
  }
  test::write_file(vault() / "Notes.md", "the user's own");
  test::write_file(vault() / "C.MD", "c");
  test::write_file(vault() / "e.txt", "e");
  test::write_file(vault() / "notes" / "d.md", "d");
  // This name sorts after the real backups, so simply taking the last name in the folder would
  // pick it.
  test::write_file(config() / "backups" / "zz-other.db", "not a backup");
  // Backup names are made from the clock, so without this step the second backup would get the
  // same name as the first.
  clock_.advance(100);
  fs::remove(config() / ".migration_completed");  // a new run needs the marker gone
  migrate();  // backup quillbeacon_1700000100.db holds all three
  test::write_file(vault() / "Edited.md", "changed after the migration");
  test::write_file(vault() / "user.md", "written after the migration");

  // The shared state keeps its connection open across the rollback.
  auto running = legacy_db::Database::open(legacy_file());
  // This prompt is in neither backup, so its absence afterwards shows that the database really
  // went back.
  ASSERT_TRUE(running->create_prompt("Added later", ""));

  ASSERT_TRUE(rollback_migration(config(), vault(), true));
  EXPECT_THAT(legacy_titles(legacy_file()), ElementsAre("Edited", "Kept", "Notes"));
  // The list is read through the connection opened before the rollback. Swapping in a new file
  // under the old name would leave this connection on the old content, so the restore has to reach
  // it too.
  auto prompts = running->list_prompts();
  std::vector<std::string> seen;
  for (const auto& prompt : *prompts) seen.push_back(prompt.title);
  EXPECT_THAT(seen, ElementsAre("Edited", "Kept", "Notes"));
  EXPECT_EQ(detect_migration_status(config()), MigrationStatus::Required);
  EXPECT_THAT(vault_files(), UnorderedElementsAre("Notes.md", "Edited.md", "user.md"));
  EXPECT_EQ(test::read_file(vault() / "Notes.md"), "the user's own");
  // vault_files() lists none of these, because of their ending or their folder, so they are looked
  // up by path.
  for (auto kept : {"C.MD", "e.txt", "notes/d.md", ".quillbeacon/cache.db"}) EXPECT_TRUE(fs::exists(vault() / kept));

  // The record is used up: a second cleaning rollback deletes nothing more.
  ASSERT_TRUE(rollback_migration(config(), vault(), true));
  EXPECT_THAT(vault_files(), UnorderedElementsAre("Notes.md", "Edited.md", "user.md"));
}

// The record is a file anyone may edit: a line naming anything but a file
// directly in the vault folder (the only names a migration writes) is not
// taken for an exported file, whatever hash it carries.
TEST_F(MigrationTest, ACleaningRollbackDeletesNothingOutsideTheTopOfTheVault) {
  make_legacy({{"A"}});
  migrate();
  const std::map<fs::path, std::string> planted = {
      {dir_ / "outside.md", "outside the vault"},
      {dir_ / "absolute.md", "named by its absolute path"},
      {vault() / "sub" / "x.md", "in a sub-folder of the vault"},
  };
  for (const auto& [path, text] : planted) test::write_file(path, text);
  // Records are keyed by the vault's canonical path. The forged lines use the same key, so they
  // are not passed over as belonging to another vault.
  const std::string vault_key = fs::canonical(vault()).string();
  std::string forged;
  for (const auto& name : {std::string("../outside.md"), (dir_ / "absolute.md").string(), std::string("sub/x.md")}) {
    fs::path file = name.starts_with("/") ? fs::path(name) : vault() / name;
    // The hash is the file's real one, which leaves the name as the only reason to reject the
    // line.
    forged += nlohmann::ordered_json{{"vault", vault_key}, {"id", "forged"}, {"name", name},
                                     {"sha256", common::sha256_hex(test::read_file(file))}}
                  .dump() +
              "\n";
  }
  // The forged lines go after the genuine one for A.md. That file must still be deleted, so bad
  // names are skipped without stopping the rollback.
  test::write_file(config() / ".migrated_files.jsonl", test::read_file(config() / ".migrated_files.jsonl") + forged);

  ASSERT_TRUE(rollback_migration(config(), vault(), true));
  EXPECT_TRUE(vault_files().empty());
  for (const auto& [path, text] : planted) EXPECT_EQ(test::read_file(path), text) << path;
}

// A cleaning rollback leaves the rows of the files it deleted in the cache
// (the watcher or the next start takes them out): a second migration puts
// its files' rows in their place, and counts every file it wrote.
TEST_F(MigrationTest, MigratingAgainAfterACleaningRollbackExportsEveryPrompt) {
  make_legacy({{"a"}, {"b"}, {"c"}});
  EXPECT_EQ(migrate(), (ExportStats{3, 0, {}}));
  ASSERT_TRUE(rollback_migration(config(), vault(), true));
  EXPECT_TRUE(vault_files().empty());

  EXPECT_EQ(migrate(), (ExportStats{3, 0, {}}));
  EXPECT_EQ(detect_migration_status(config()), MigrationStatus::CompletedCanCleanup);
  auto cache = cache_db::CacheDatabase::open(vault() / ".quillbeacon" / "cache.db");
  ASSERT_TRUE(cache);
  // Three rows, not more, show that the old ones were replaced. A failed count reads as -1 and
  // cannot pass.
  EXPECT_EQ(cache->get_file_count().value_or(-1), 3);
  for (const auto& name : vault_files()) {
    auto row = cache->get_file_metadata(name);
    ASSERT_TRUE(row && *row) << name;
    EXPECT_EQ((*row)->file_hash, common::sha256_hex(test::read_file(vault() / name))) << name;
  }
}

// Its hidden folder a link to a folder elsewhere: the migration never
// writes its cache through it.
TEST_F(MigrationTest, TheVaultsCacheIsNeverWrittenThroughALink) {
  make_legacy({{"A"}});
  fs::create_directories(vault());
  fs::create_directories(dir_ / "elsewhere");
  fs::create_directory_symlink(dir_ / "elsewhere", vault() / ".quillbeacon");
  EXPECT_EQ(migrate(), (ExportStats{1, 0, {}}));
  EXPECT_TRUE(fs::is_empty(dir_ / "elsewhere"));
  // symlink_status does not follow a link at the end of the path but does follow one in its
  // folders. The empty "elsewhere" is therefore what proves that the cache's folder is no longer
  // the link.
  EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(vault() / ".quillbeacon" / "cache.db")));
  auto cache = cache_db::CacheDatabase::open(vault() / ".quillbeacon" / "cache.db");
  ASSERT_TRUE(cache);
  EXPECT_EQ(cache->get_file_count().value_or(-1), 1);
}

TEST_F(MigrationTest, RollbackDeletesFilesOnlyWhenAskedAndOnlyInTheMigratedVault) {
  make_legacy({{"A"}});
  migrate();
  fs::create_directories(dir_ / "other");
  // Name and content equal those of the exported A.md, so the hash matches too. Only the vault
  // named in the record keeps this file from being deleted.
  test::write_file(dir_ / "other" / "A.md", "Body");

  // A rollback that is not asked to delete files must leave the record in place, since the later
  // call with true still finds A.md through it. The same goes for the rollback of the other
  // folder.
  ASSERT_TRUE(rollback_migration(config(), vault(), false));
  EXPECT_THAT(vault_files(), ElementsAre("A.md"));
  ASSERT_TRUE(rollback_migration(config(), dir_ / "other", true));
  EXPECT_TRUE(fs::exists(dir_ / "other" / "A.md"));
  // Another spelling of the same folder still finds its record.
  ASSERT_TRUE(rollback_migration(config(), dir_ / "other" / ".." / "vault", true));
  EXPECT_TRUE(vault_files().empty());
  // A vault that is gone is no error.
  ASSERT_TRUE(rollback_migration(config(), dir_ / "missing", true));
}

// Each invalid byte becomes one U+FFFD, in names, headers and bodies alike: "\xFF\xFE" gives two
// of them, and a lone lead byte at the end gives one. The name on disk, the cache key and the
// record must agree on the replaced form, or indexing and rollback would miss the file.
TEST_F(MigrationTest, TitlesThatAreNotUTF8GiveNamesTheIndexAndTheRollbackFind) {
  struct Case {
    std::string title;
    std::string file;
    std::string read_back;
  } cases[] = {
      {"Caf\xE9 menu", "Caf\uFFFD menu.md", "Caf\uFFFD menu"},
      {"\xFF\xFE", "\uFFFD\uFFFD.md", "\uFFFD\uFFFD"},
      {"Cut short \xC3", "Cut short \uFFFD.md", "Cut short \uFFFD"},
      {"a/\xE9:b", "a-\uFFFD-b.md", "a/\uFFFD:b"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    fs::remove_all(dir_.path());
    fs::create_directories(dir_.path());
    make_legacy({{c.title, "Body \xFF end"}});
    EXPECT_EQ(migrate(), (ExportStats{1, 0, {}}));
    ASSERT_THAT(vault_files(), ElementsAre(c.file));

    // Indexing walks to the file and reads it back whole.
    auto found = vault_manager::scan_markdown_files(vault());
    ASSERT_TRUE(found);
    ASSERT_THAT(*found, ElementsAre(vault() / c.file));
    auto document = file_parser::parse_markdown_file(vault() / c.file);
    ASSERT_TRUE(document) << document.error().message();
    EXPECT_EQ(document->title, c.read_back);
    EXPECT_EQ(document->body, "Body \uFFFD end");
    // The cache row is the one indexing keys the file by.
    auto cache = cache_db::CacheDatabase::open(vault() / ".quillbeacon" / "cache.db");
    // The key is worked out with the indexer's own function rather than written by hand, so a
    // difference between the two would show as a missing row.
    auto row = cache->get_file_metadata(vault_manager::vault_relative_path(vault(), vault() / c.file));
    ASSERT_TRUE(row && *row);
    EXPECT_EQ((*row)->title, c.read_back);
    EXPECT_EQ((*row)->file_hash, common::sha256_hex(test::read_file(vault() / c.file)));

    ASSERT_TRUE(rollback_migration(config(), vault(), true));
    EXPECT_TRUE(vault_files().empty());
  }
}

// A migration of 3,000 prompts in a child process, killed with SIGKILL once
// 1,024 prompt files have appeared; a file "Prompt 0002.md" of the user's
// was there before.
class KilledMigrationTest : public MigrationTest {
 protected:
  // The total lies far above the kill point, so the child still has work left when the signal
  // arrives.
  static constexpr int kPrompts = 3000;
  static constexpr int kKilledAfter = 1024;

  // A fatal failure in here, including one inside kill_part_way(), makes GoogleTest skip the test
  // body, so no test runs on a half-built state.
  void SetUp() override {
    fs::create_directories(config());
    {
      auto legacy = legacy_db::Database::open(legacy_file());
      ASSERT_TRUE(legacy);
    }
    auto raw = sql::Connection::open(legacy_file());
    // One transaction around the inserts saves a commit for each of the 3,000 rows.
    ASSERT_TRUE(raw->execute_batch("BEGIN"));
    for (int n = 1; n <= kPrompts; ++n) {
      ASSERT_TRUE(raw->execute(
          "INSERT INTO prompts (id, title, body, created_at, modified_at) VALUES (?1, ?2, ?3, ?4, ?4)",
          "id-" + std::to_string(n), title_of(n), "Body of prompt " + std::to_string(n), kCreated));
    }
    ASSERT_TRUE(raw->execute_batch("COMMIT"));
    // This also creates the vault folder, which has to exist before a watch can be placed on it.
    // The file takes the name that prompt 2 would get.
    test::write_file(vault() / "Prompt 0002.md", "mine");
    kill_part_way();
  }

  // Padding to four digits, as in 7 to "Prompt 0007", puts the number at a fixed offset of 7
  // characters. It works for numbers up to 9999.
  static std::string title_of(int n) {
    std::string digits = std::to_string(n);
    return "Prompt " + std::string(4 - digits.size(), '0') + digits;
  }

  void kill_part_way() {
    int watch = ::inotify_init1(IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    // The watch is set before the fork, so no file can appear unseen. Both events are needed to
    // count a file whether it is created under its final name or renamed to it.
    ASSERT_GE(::inotify_add_watch(watch, vault().c_str(), IN_CREATE | IN_MOVED_TO), 0);
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // _exit ends the child without running destructors or exit handlers, so it cannot delete the
    // temporary folder or report test results that belong to the parent.
    if (child == 0) ::_exit(migrate_from_database(vault(), config()) ? 0 : 1);

    int appeared = 0;
    // The event structs are read in place from this buffer, so it needs their alignment.
    alignas(inotify_event) char buffer[64 * 1024];
    while (appeared < kKilledAfter) {
      pollfd ready{watch, POLLIN, 0};
      // Only ends a stuck test.
      ASSERT_EQ(::poll(&ready, 1, 120'000), 1) << "the migration wrote " << appeared << " files";
      ssize_t n = ::read(watch, buffer, sizeof buffer);
      ASSERT_GT(n, 0);
      // One read may return many events of varying size: a fixed header followed by len bytes of
      // padded name. The step must add both parts to land on the next event.
      for (char* at = buffer; at < buffer + n;) {
        auto* event = reinterpret_cast<inotify_event*>(at);
        if (event->len > 0 && std::string_view(event->name).ends_with(".md")) ++appeared;
        at += sizeof(inotify_event) + event->len;
      }
    }
    ::kill(child, SIGKILL);
    int status = 0;
    // Waiting makes sure the child is gone, and with it its open files and locks, before a test
    // touches the database.
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ::close(watch);
    // A child that finished by itself would leave a complete migration, and the tests would no
    // longer be about an interrupted one.
    ASSERT_TRUE(WIFSIGNALED(status)) << "the migration ended before it was killed";
  }

  // Title to body of every prompt file but the user's; fails the test on a
  // file that is not a whole prompt.
  std::multimap<std::string, std::string> written_prompts() {
    // A multimap keeps duplicates, so a prompt exported twice shows up as two entries instead of
    // being merged.
    std::multimap<std::string, std::string> prompts;
    for (const auto& name : vault_files()) {
      if (name == "Prompt 0002.md") continue;
      auto document = file_parser::parse_markdown_file(vault() / name);
      EXPECT_TRUE(document) << name;
      if (document) prompts.emplace(document->title, document->body);
    }
    return prompts;
  }

  // What lies at the top of the vault apart from the Markdown files.
  std::vector<std::string> other_entries() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(vault()))
      if (entry.path().extension() != ".md") names.push_back(entry.path().filename().string());
    return names;
  }
};

TEST_F(KilledMigrationTest, EveryFileWrittenIsWholeAndARollbackRemovesExactlyThose) {
  EXPECT_EQ(detect_migration_status(config()), MigrationStatus::Required);
  auto written = written_prompts();
  // The child keeps writing while the parent reads events, so more files than the kill point may
  // exist.
  EXPECT_GE(written.size(), static_cast<size_t>(kKilledAfter));
  EXPECT_LT(written.size(), static_cast<size_t>(kPrompts));
  // Skipping the seven characters of "Prompt " leaves "0007", which converts to 7 and gives the
  // body that was inserted with that title.
  for (const auto& [title, body] : written)
    EXPECT_EQ(body, "Body of prompt " + std::to_string(std::stoi(title.substr(7))));
  // A file the user changed since is the user's.
  test::write_file(vault() / "Prompt 0001.md", "edited after the crash");

  // The rollback works without a completed marker, so by the time of the kill both the backup and
  // the record of the written files must already be on disk.
  ASSERT_TRUE(rollback_migration(config(), vault(), true));
  EXPECT_THAT(vault_files(), UnorderedElementsAre("Prompt 0001.md", "Prompt 0002.md"));
  EXPECT_EQ(test::read_file(vault() / "Prompt 0002.md"), "mine");
  EXPECT_THAT(other_entries(), ElementsAre(".quillbeacon"));  // no temporary left either
}

TEST_F(KilledMigrationTest, RunAgainItWritesEachPromptOnce) {
  ExportStats stats = migrate();
  // The count covers all 3,000 prompts, including those the killed run had already written, not
  // just the ones added now.
  EXPECT_EQ(stats, (ExportStats{kPrompts, 0, {}}));
  auto written = written_prompts();
  ASSERT_EQ(written.size(), static_cast<size_t>(kPrompts));
  for (int n = 1; n <= kPrompts; ++n) EXPECT_EQ(written.count(title_of(n)), 1u) << title_of(n);
  EXPECT_THAT(other_entries(), ElementsAre(".quillbeacon"));
  // Each file has its cache row, the ones the killed run wrote too.
  auto cache = cache_db::CacheDatabase::open(vault() / ".quillbeacon" / "cache.db");
  ASSERT_TRUE(cache);
  // The user's own file gets no row, so the count equals the prompts although the vault holds one
  // more Markdown file.
  EXPECT_EQ(cache->get_file_count().value_or(-1), kPrompts);
  for (const auto& name : vault_files()) {
    if (name == "Prompt 0002.md") continue;
    auto row = cache->get_file_metadata(name);
    ASSERT_TRUE(row && *row) << name;
    EXPECT_EQ((*row)->file_hash, common::sha256_hex(test::read_file(vault() / name))) << name;
  }
  EXPECT_EQ(detect_migration_status(config()), MigrationStatus::CompletedCanCleanup);

  // Files from both runs are removed, so the second run must keep the first one's entries in the
  // record.
  ASSERT_TRUE(rollback_migration(config(), vault(), true));
  EXPECT_THAT(vault_files(), ElementsAre("Prompt 0002.md"));
}

TEST_F(MigrationTest, RollbackWithoutABackupChangesNothing) {
  make_legacy({{"A"}});
  test::write_file(config() / ".migration_completed", "");
  // The order matters: the first pass has no backups folder at all, and the second has one whose
  // only file is not named like a migration backup. Each gives its own message.
  for (bool make_backups_folder : {false, true}) {
    if (make_backups_folder) test::write_file(config() / "backups" / "other.db", "");
    auto rolled_back = rollback_migration(config(), vault(), true);
    ASSERT_FALSE(rolled_back);
    EXPECT_EQ(rolled_back.error().message(),
              make_backups_folder ? "No migration backup found in " + (config() / "backups").string()
                                  : "No such file or directory (os error 2)");
    // The marker and the prompts are still there, so the search for a backup must come before
    // anything is removed or restored.
    EXPECT_TRUE(fs::exists(config() / ".migration_completed"));
    EXPECT_THAT(legacy_titles(legacy_file()), ElementsAre("A"));
  }
}

}  // namespace
}  // namespace qb::migration

/*
 * Drives the vault service on a temporary folder with a settings file and a cache database on
 * disk, from choosing or reopening a vault through indexing to the operations on single files. A
 * test puts its files and stored path in place before it starts the service, because the settings
 * are loaded at that moment. Results are also checked from outside the service: in freshly loaded
 * settings, in the files, in the lines on standard error and in the recorded events. Where a
 * watcher could change rows between a step and its check, the test passes a silent notifier.
 * Refused and failed choices must leave the current vault and its stored path as they were.
 */
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <map>

#include "common/sha256.h"
#include "sql/sql.h"

#include "vault_fixture.h"

namespace qb::vault_manager {
namespace {

using test::read_file;

using VaultServiceTest = test::VaultFixture;

// The settings file does not exist yet, so the service starts without a vault, which is no error.
// The operations then fail with one and the same text, whether they name a file, search or scan.
TEST_F(VaultServiceTest, WithoutAVaultEveryOperationSaysSo) {
  VaultManager manager = start();
  EXPECT_EQ(manager.vault_path(), std::nullopt);
  EXPECT_FALSE(manager.has_cache_db());
  const std::string none = "No vault folder configured";
  EXPECT_EQ(manager.get_file_count().error().message(), none);
  EXPECT_EQ(manager.is_file_indexed("a.md").error().message(), none);
  EXPECT_EQ(manager.get_full_body("a.md").error().message(), none);
  EXPECT_EQ(manager.toggle_favorite("a.md").error().message(), none);
  EXPECT_EQ(manager.increment_usage("a.md").error().message(), none);
  EXPECT_EQ(manager.delete_file_metadata("a.md").error().message(), none);
  EXPECT_EQ(manager.search_files("", std::nullopt, std::nullopt).error().message(), none);
  EXPECT_EQ(manager.get_search_result_count("x").error().message(), none);
  EXPECT_EQ(manager.index_vault().error().message(), none);
  EXPECT_EQ(manager.watch_vault().error().message(), none);
}

// Restored from a backup or synced without its hidden folder: the start
// does not wait for the index, the reconciliation after it fills the cache.
TEST_F(VaultServiceTest, AStoredVaultWithoutCacheGetsANewOneAndIsIndexed) {
  write_prompt("a.md", "alpha");
  write_prompt("notes/b.md", "beta");
  // Saved through a store that lives for this line only; `start` loads the file again and finds
  // the path in it.
  ASSERT_TRUE(settings().set_vault_path(vault_));
  VaultManager manager = start();
  EXPECT_EQ(manager.vault_path(), vault_);
  EXPECT_TRUE(manager.has_cache_db());
  EXPECT_TRUE(std::filesystem::exists(vault_ / ".quillbeacon" / "cache.db"));
  // The comparison fails on an error too, so 0 means a cache that is open and still empty,
  // although two prompts lie in the folder.
  EXPECT_EQ(manager.get_file_count(), 0);
  EXPECT_EQ(manager.reconcile(), true);
  EXPECT_EQ(manager.get_file_count(), 2);
  EXPECT_TRUE(logged("File watcher started successfully"));
  // Both rows exist by now and the result is still 2: it counts the files handled, not the rows
  // added.
  EXPECT_EQ(manager.index_vault(), 2u);
}

// A stored folder that is not there keeps its place without a cache, and
// is missing from the start, as one that goes while the program runs.
TEST_F(VaultServiceTest, AStoredVaultThatIsMissingCreatesNothing) {
  ASSERT_TRUE(settings().set_vault_path(home_ / "absent"));
  VaultManager manager = start(test::without_watching());
  EXPECT_EQ(manager.vault_path(), home_ / "absent");
  EXPECT_FALSE(manager.has_cache_db());
  EXPECT_FALSE(std::filesystem::exists(home_ / "absent"));
  // The error names the folder, unlike the one for no vault at all: the path is configured, only
  // the folder is missing.
  EXPECT_EQ(manager.get_file_count().error().message(), "Vault folder not found: " + (home_ / "absent").string());
}

// The settings keep text, so such a folder would come back as another one.
TEST_F(VaultServiceTest, AFolderWhosePathIsNotUtf8IsRefused) {
  // A vault is open already, so the checks at the end can show that the refusal leaves it alone.
  VaultManager manager = start_indexed(test::without_watching());
  // E9 is a whole letter in Latin-1, but in UTF-8 it opens a sequence of three bytes that never
  // follows here, so the name is invalid.
  std::filesystem::path latin1 = home_ / "caf\xE9";
  std::filesystem::create_directory(latin1);
  auto chosen = manager.set_vault_directory(latin1);
  ASSERT_FALSE(chosen);
  EXPECT_EQ(chosen.error().kind(), VaultError::Kind::PathNotText);
  // The message has to be text itself, so it shows the replacement character where the folder's
  // name has the byte E9.
  EXPECT_EQ(chosen.error().message(), "The vault folder's path is not valid UTF-8, so it cannot be stored: " +
                                          (home_ / "caf\uFFFD").string() +
                                          ". Rename the folder or choose another one.");
  EXPECT_EQ(manager.vault_path(), vault_);
  EXPECT_EQ(settings().get_vault_path(), vault_);
  // The refusal comes before anything is created in the folder.
  EXPECT_FALSE(std::filesystem::exists(latin1 / ".quillbeacon"));
}

TEST_F(VaultServiceTest, ChoosingAFolderCreatesAnEmptyCacheAndStoresIt) {
  VaultManager manager = start();
  ASSERT_TRUE(manager.set_vault_directory(vault_));
  EXPECT_TRUE(std::filesystem::exists(vault_ / ".quillbeacon" / "cache.db"));
  EXPECT_EQ(manager.vault_path(), vault_);
  EXPECT_EQ(manager.get_file_count(), 0);
  EXPECT_EQ(settings().get_vault_path(), vault_);

  const std::string vault = vault_.string();
  // The whole output is compared, so an extra or moved line fails as well. The order matters: the
  // cache is opened before the path is saved, so a folder whose cache cannot be opened is not
  // stored, and the watcher starts after the save.
  std::vector<std::string> expected = {
      "Setting vault directory to: " + vault,
      "Creating .quillbeacon directory in vault: " + vault + "/.quillbeacon",
      "Initializing cache database: " + vault + "/.quillbeacon/cache.db",
      "Cache database opened successfully",
      "Saving vault path to config: " + settings_file().string(),
      "File watcher started successfully",
      "Vault directory set successfully",
  };
  EXPECT_EQ(lines_.err(), expected);
}

TEST_F(VaultServiceTest, ARelativeFolderIsStoredAbsolute) {
  // The working folder belongs to the whole process. It is put back right after the call and
  // before the first ASSERT, which would leave the test early and keep later tests in a temporary
  // folder.
  std::filesystem::path previous = std::filesystem::current_path();
  std::filesystem::current_path(home_.path());
  VaultManager manager = start();
  auto chosen = manager.set_vault_directory("vault");
  std::filesystem::current_path(previous);
  ASSERT_TRUE(chosen) << chosen.error().message();
  // "vault" was resolved against the working folder at the time of the choice, so it stays right
  // after that folder has changed.
  EXPECT_EQ(manager.vault_path(), vault_);
  EXPECT_EQ(settings().get_vault_path(), vault_);
}

TEST_F(VaultServiceTest, AFolderThatIsMissingOrAFileIsRefused) {
  VaultManager manager = start();
  ASSERT_TRUE(manager.set_vault_directory(vault_));
  test::write_file(home_ / "file.txt", "x");

  auto missing = manager.set_vault_directory(home_ / "absent");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message(), "Vault folder not found: " + (home_ / "absent").string());
  // This path exists, so it passes the check for a missing folder and needs the one for its type.
  auto file = manager.set_vault_directory(home_ / "file.txt");
  ASSERT_FALSE(file);
  EXPECT_EQ(file.error().message(), "Path is not a directory: " + (home_ / "file.txt").string());

  // Checked after both refusals: neither closed the open cache nor changed the stored path.
  EXPECT_EQ(manager.vault_path(), vault_);
  EXPECT_TRUE(manager.has_cache_db());
  EXPECT_EQ(settings().get_vault_path(), vault_);
}

TEST_F(VaultServiceTest, PerFileOperations) {
  // 704 characters in all; a shortened body would lose the " end" and be noticed.
  std::string long_body = std::string(700, 'w') + " end";
  write_prompt("a.md", "---\ntitle: A\n---\n" + long_body);
  VaultManager manager = start_indexed();

  // The body starts after the closing line of the header, which is not part of it.
  EXPECT_EQ(manager.get_full_body("a.md"), long_body);
  EXPECT_EQ(manager.get_full_body("none.md").error().message(), "Cache database error: Query returned no rows");
  EXPECT_EQ(manager.is_file_indexed("a.md"), true);
  EXPECT_EQ(manager.is_file_indexed("none.md"), false);

  ASSERT_TRUE(manager.increment_usage("a.md"));
  ASSERT_TRUE(manager.increment_usage("a.md"));
  EXPECT_EQ(row(manager, "a.md")->usage_count, 2);
  // Counting a use of an unknown file succeeds and does nothing visible, while deleting its row or
  // toggling its mark reports that there is no row. Callers can tell an unknown file from the last
  // two only.
  EXPECT_TRUE(manager.increment_usage("none.md"));
  EXPECT_EQ(manager.delete_file_metadata("none.md").error().message(),
            "Cache database error: Query returned no rows");
  EXPECT_EQ(manager.toggle_favorite("none.md").error().message(), "Cache database error: Query returned no rows");

  ASSERT_TRUE(manager.toggle_favorite("a.md"));
  EXPECT_TRUE(row(manager, "a.md")->is_favorite);
  // The mark is written to the file as well as to the row: the key is added after the existing
  // ones, and the title and body stay byte for byte.
  EXPECT_EQ(read_file(vault_ / "a.md"), "---\ntitle: A\nis_favorite: true\n---\n" + long_body);

  ASSERT_TRUE(manager.delete_file_metadata("a.md"));
  EXPECT_EQ(manager.get_file_count(), 0);
}

TEST_F(VaultServiceTest, ToggleFavoriteWritesTheHeaderWhenTheFileExists) {
  write_prompt("notes/a.md", "---\ntitle: A\n---\nBody");
  write_prompt("gone.md", "gone");
  VaultManager manager = start_indexed(test::without_watching());
  // Removed after indexing, so the row is left without a file. With a real watcher the row could
  // vanish before the toggle.
  std::filesystem::remove(vault_ / "gone.md");
  ASSERT_TRUE(manager.toggle_favorite("gone.md"));
  EXPECT_TRUE(row(manager, "gone.md")->is_favorite);
  // Only the row changes; the toggle does not bring the file back to hold a header.
  EXPECT_FALSE(std::filesystem::exists(vault_ / "gone.md"));

  ASSERT_TRUE(manager.toggle_favorite("notes/a.md"));
  EXPECT_EQ(read_file(vault_ / "notes" / "a.md"), "---\ntitle: A\nis_favorite: true\n---\nBody");
  // Switching the mark off sets the existing key to false and does not remove it, so the header
  // keeps its line.
  ASSERT_TRUE(manager.toggle_favorite("notes/a.md"));
  EXPECT_FALSE(row(manager, "notes/a.md")->is_favorite);
  EXPECT_EQ(read_file(vault_ / "notes" / "a.md"), "---\ntitle: A\nis_favorite: false\n---\nBody");
}

// The cache follows the file: no header written, no flag changed.
TEST_F(VaultServiceTest, FailedHeaderRewriteFailsTheToggleAndKeepsTheFlag) {
  // The bracket opens a YAML list that is never closed, so the header cannot be parsed. The file
  // is indexed all the same, and its row is read below.
  write_prompt("bad.md", "---\ntitle: [\n---\nBody");
  VaultManager manager = start_indexed(test::without_watching());
  auto toggled = manager.toggle_favorite("bad.md");
  ASSERT_FALSE(toggled);
  EXPECT_EQ(toggled.error().message(), "Cache database error: Cannot update the header: it is not valid YAML");
  EXPECT_FALSE(row(manager, "bad.md")->is_favorite);
  EXPECT_EQ(read_file(vault_ / "bad.md"), "---\ntitle: [\n---\nBody");
}

TEST_F(VaultServiceTest, ChoosingTheOpenVaultAgainKeepsItsRows) {
  write_prompt("a.md", "alpha");
  VaultManager manager = start_indexed();
  ASSERT_TRUE(manager.increment_usage("a.md"));
  ASSERT_TRUE(manager.set_vault_directory(vault_));
  // No index run follows the second choice, so a cache made anew would show 0 files here. The
  // usage count confirms that the row is the old one.
  EXPECT_EQ(manager.get_file_count(), 1);
  EXPECT_EQ(row(manager, "a.md")->usage_count, 1);
}

TEST_F(VaultServiceTest, FailedSettingsWriteKeepsTheCurrentVault) {
  // Declared before the service, so it is destroyed after it and the folder outlasts its use as a
  // vault.
  test::TempDir other;
  // Kept by the test and handed to the service, so that the path held in memory can be checked
  // after the failed save.
  config_store::ConfigStore store = settings();
  auto manager = VaultManager::create(sink_, store, test::without_watching());
  ASSERT_TRUE(manager);
  ASSERT_TRUE(manager->set_vault_directory(other.path()));
  // Taken after the first choice was saved, so it holds the path that has to survive.
  const std::string file_before = read_file(settings_file());
  // A read-only settings file is not replaced, so the save fails.
  std::filesystem::permissions(settings_file(), std::filesystem::perms::owner_read);

  auto chosen = manager->set_vault_directory(vault_);
  ASSERT_FALSE(chosen);
  EXPECT_EQ(chosen.error().message(), "Failed to write config file to " + settings_file().string() +
                                          ": Permission denied (os error 13). Check folder permissions.");
  EXPECT_EQ(manager->vault_path(), other.path());
  EXPECT_TRUE(manager->has_cache_db());
  // The failed save must be undone in memory too; otherwise the store would name `vault_` while
  // the file and the service still name the other folder.
  EXPECT_EQ(store.get_vault_path(), other.path());
  EXPECT_EQ(read_file(settings_file()), file_before);
}

TEST_F(VaultServiceTest, AWatcherThatCannotStartIsOnlyReported) {
  ASSERT_TRUE(settings().set_vault_path(vault_));
  // Written for its parent: this makes the hidden folder that the cache file below needs.
  write_prompt(".quillbeacon/.keep", "");
  // The cache is made ahead and closed again at the end of the line, so the start meets an
  // existing one.
  ASSERT_TRUE(cache_db::CacheDatabase::open(vault_ / ".quillbeacon" / "cache.db"));

  WatcherSettings failing;
  failing.watch_folder = [](const std::filesystem::path&, ChangeCallback) {
    return std::expected<std::unique_ptr<ChangeNotifier>, std::string>(std::unexpected("no watches left"));
  };
  VaultManager manager = start(failing);
  EXPECT_TRUE(manager.has_cache_db());
  EXPECT_TRUE(logged("Warning: Failed to start file watcher: File watcher error: no watches left"));
  auto events = sink_.events();
  // Exactly one event: the failure is reported once and the start itself succeeds.
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].name, "vault://error");
  // The payload is a bare string, without the "Warning: " that the line on standard error has.
  EXPECT_EQ(events[0].payload, "Failed to start file watcher: File watcher error: no watches left");
}

// The names below `folder`, each with the hash of its bytes (a link with
// its target).
std::map<std::string, std::string> contents_of(const std::filesystem::path& folder) {
  std::map<std::string, std::string> contents;
  // The iterator does not enter linked folders by default, so a link counts as one entry and
  // nothing behind it is listed.
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
    // Worked out from the text of the path alone, so a link keeps its own name and is not
    // resolved.
    std::string name = entry.path().lexically_relative(folder).string();
    // Links are asked for first, because `is_regular_file` follows them and would record a link to
    // a file as that file.
    if (entry.is_symlink()) contents[name] = "-> " + std::filesystem::read_symlink(entry.path()).string();
    else if (entry.is_regular_file()) contents[name] = common::sha256_hex(read_file(entry.path()));
    else contents[name] = "folder";
  }
  return contents;
}

// A vault can arrive with links in its hidden folder (a synced or cloned
// folder carries them): its cache is never used through one, so nothing
// outside the vault is written or created, whether the vault is chosen or
// opened at the start. The link is moved aside and a cache of its own made.
TEST_F(VaultServiceTest, TheCacheIsNeverUsedThroughALink) {
  using Plant = std::function<void(const std::filesystem::path& hidden, const std::filesystem::path& outside)>;
  struct Case {
    const char* what;
    // The hidden folder does not exist when this runs, so each plant makes it or puts a link in
    // its place.
    Plant plant;
    const char* moved_aside;  // where the link is afterwards, or null when it is gone
  } cases[] = {
      {"the cache file links to another program's database",
       [](const auto& hidden, const auto& outside) {
         // A working database with a row of its own: tables created in it through the link would
         // change its hash.
         auto other = sql::Connection::open(outside / "other.db");
         ASSERT_TRUE(other && other->execute_batch("CREATE TABLE theirs (x); INSERT INTO theirs VALUES (1)"));
         std::filesystem::create_directory(hidden);
         std::filesystem::create_symlink(outside / "other.db", hidden / "cache.db");
       },
       ".quillbeacon/cache.db.link"},
      {"the cache file is a dangling link",
       [](const auto& hidden, const auto& outside) {
         // Nothing is at the target yet. Opening the cache through the link would create `new.db`
         // outside, which shows as an additional name.
         std::filesystem::create_directory(hidden);
         std::filesystem::create_symlink(outside / "new.db", hidden / "cache.db");
       },
       ".quillbeacon/cache.db.link"},
      {"the hidden folder links to a folder outside",
       [](const auto& hidden, const auto& outside) { std::filesystem::create_directory_symlink(outside, hidden); },
       ".quillbeacon.link"},
      {"the cache's log links to a file outside",
       [](const auto& hidden, const auto& outside) {
         // SQLite keeps its write-ahead log beside the database, under the same name with "-wal"
         // added. The cache itself is a proper file here, and only its log would lead writes
         // outside.
         std::filesystem::create_directory(hidden);
         ASSERT_TRUE(cache_db::CacheDatabase::open(hidden / "cache.db"));
         test::write_file(outside / "log", "theirs");
         std::filesystem::create_symlink(outside / "log", hidden / "cache.db-wal");
       },
       nullptr},
  };
  // Four plants in two ways make eight runs, all in the same fixture, so each run has to clear
  // what the one before left.
  for (bool stored : {false, true})
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.what) + (stored ? ", opened at the start" : ", chosen"));
      test::TempDir outside;
      std::filesystem::remove_all(vault_);
      write_prompt("a.md", "alpha");
      c.plant(vault_ / ".quillbeacon", outside.path());
      // Taken after the plant, which writes to the outside folder itself.
      const auto outside_before = contents_of(outside.path());
      // The settings file outlives a run. Without clearing the path, a "chosen" run after the
      // first would find the vault stored and open it at the start.
      if (stored) ASSERT_TRUE(settings().set_vault_path(vault_));
      else ASSERT_TRUE(settings().set_vault_path(std::nullopt));
      VaultManager manager = start(test::without_watching());
      if (!stored) {
        auto chosen = manager.set_vault_directory(vault_);
        ASSERT_TRUE(chosen) << chosen.error().message();
      }
      // Indexing makes the cache write, so a link still in use would show in the comparison that
      // follows.
      EXPECT_EQ(manager.index_vault(), 1u);
      EXPECT_EQ(contents_of(outside.path()), outside_before);
      // `symlink_status` looks at the entry itself; plain `is_directory` would accept a link to a
      // folder as well.
      EXPECT_TRUE(std::filesystem::is_directory(std::filesystem::symlink_status(vault_ / ".quillbeacon")));
      EXPECT_TRUE(std::filesystem::is_regular_file(std::filesystem::symlink_status(vault_ / ".quillbeacon" / "cache.db")));
      // Either no log or one of the cache's own will do, as long as it is no link.
      EXPECT_FALSE(std::filesystem::is_symlink(vault_ / ".quillbeacon" / "cache.db-wal"));
      if (c.moved_aside) {
        EXPECT_TRUE(std::filesystem::is_symlink(vault_ / c.moved_aside));
      }
    }
}

// A vault's hidden folder holds its cache: made a vault itself (the folder
// chooser can offer it), it would be indexed as empty and get a hidden
// folder of its own. A folder named so that holds no cache is any folder.
TEST_F(VaultServiceTest, OnlyAVaultsCacheFolderIsRefusedAsAVault) {
  write_prompt("a.md", "alpha");
  VaultManager manager = start_indexed(test::without_watching());
  const std::filesystem::path cache_folder = vault_ / ".quillbeacon";
  // An ordinary folder within the cache folder: refusing just the cache folder itself would let
  // this one through.
  std::filesystem::create_directories(cache_folder / "inside");
  // Here the name gives nothing away; only following the link shows where it leads.
  std::filesystem::create_directory_symlink(cache_folder, home_ / "linked");
  // Both folders with the reserved name made here hold no cache, so neither the name alone nor a
  // parent with that name may cause a refusal.
  std::filesystem::create_directories(home_ / ".quillbeacon" / "prompts");
  std::filesystem::create_directories(home_ / "notes" / ".quillbeacon");
  std::filesystem::create_directories(home_ / "a" / "b");
  std::filesystem::create_directory_symlink(home_ / "a" / "b", cache_folder / "elsewhere");
  // A path is refused when the folder it leads to is in a cache folder, or when it lies in one as
  // written. `linked/inside` is caught by the first rule and `elsewhere` by the second.
  // `inside/..` comes back to the cache folder and is refused, while `..` from the cache folder is
  // the vault itself and is accepted.
  const struct {
    std::filesystem::path folder;
    bool refused;
  } cases[] = {
      {cache_folder, true},
      {cache_folder / "inside", true},
      {cache_folder / "inside" / "..", true},
      {home_ / "linked", true},
      {home_ / "linked" / "inside", true},
      {home_ / ".quillbeacon" / "prompts", false},
      {home_ / "notes" / ".quillbeacon", false},
      // As written inside the cache folder, though its link leads out of it.
      {cache_folder / "elsewhere", true},
      {cache_folder / "..", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.folder.string());
    auto chosen = manager.set_vault_directory(c.folder);
    if (!c.refused) {
      EXPECT_TRUE(chosen) << chosen.error().message();
      // Paths compare by their parts, so this also checks that the path is kept as written: the
      // last row still ends in `..`.
      EXPECT_EQ(manager.vault_path(), c.folder);
      // Goes back to the first vault, which the refused rows expect to find open and stored.
      ASSERT_TRUE(manager.set_vault_directory(vault_));
      continue;
    }
    ASSERT_FALSE(chosen);
    EXPECT_EQ(chosen.error().message(),
              "A vault's .quillbeacon folder holds its search cache and cannot be a vault: " + c.folder.string() +
                  ". Choose the folder that holds it.");
    EXPECT_EQ(manager.vault_path(), vault_);
    EXPECT_EQ(settings().get_vault_path(), vault_);
    EXPECT_EQ(manager.get_file_count(), 1);
  }
  // A choice that went too far would have left a hidden folder of its own within the cache folder.
  EXPECT_FALSE(std::filesystem::exists(cache_folder / ".quillbeacon"));
  EXPECT_FALSE(std::filesystem::exists(cache_folder / "inside" / ".quillbeacon"));
}

TEST_F(VaultServiceTest, StoredVaultWithAnUnopenableCacheStopsTheStart) {
  ASSERT_TRUE(settings().set_vault_path(vault_));
  // A folder with something in it stands where the cache file belongs, so no database can be
  // opened there.
  std::filesystem::create_directories(vault_ / ".quillbeacon" / "cache.db" / "inside");
  // Called directly, because `start` aborts the program when the service cannot be created.
  auto manager = VaultManager::create(sink_, settings());
  ASSERT_FALSE(manager);
  // Only the prefix is compared; the rest is the text of the failure beneath it.
  EXPECT_TRUE(manager.error().message().starts_with("Cache database error: ")) << manager.error().message();
  // What blocks the cache is left in place, not deleted to make room for a new one.
  EXPECT_TRUE(std::filesystem::exists(vault_ / ".quillbeacon" / "cache.db" / "inside"));
}

}  // namespace
}  // namespace qb::vault_manager

/*
 * Runs a vault manager over real files and checks which of them get a cache row, what the index
 * returns and logs, and when it fails as a whole. Watching is switched off throughout, so a
 * changed file reaches the cache only through an explicit index. A file that is hidden, linked,
 * empty, too large or badly named costs only its own row, while a missing vault folder or cache
 * fails the call. Several tests index once, change the disk or the cache, and index again to see
 * which rows go and which columns survive.
 */
#include <algorithm>
#include <functional>
#include <iostream>

#include "vault_fixture.h"

namespace qb::vault_manager {
namespace {

using test::FixedClock;

using IndexingTest = test::VaultFixture;

// The prefix must end at a component boundary: "/vault2/a.md" begins with the text "/v" but is not
// below that folder, so it comes back whole. A trailing slash on the vault makes no difference.
// The byte FF cannot occur in UTF-8 and comes back as the replacement character, EF BF BD.
TEST(VaultRelativePath, StripsWholeComponents) {
  EXPECT_EQ(vault_relative_path("/v", "/v/notes/a.md"), "notes/a.md");
  EXPECT_EQ(vault_relative_path("/v/", "/v/a.md"), "a.md");
  EXPECT_EQ(vault_relative_path("/v", "/vault2/a.md"), "/vault2/a.md");
  EXPECT_EQ(vault_relative_path("/v", "/v/bad\xFF.md"), "bad\xEF\xBF\xBD.md");
}

// The counts differ on purpose: readme.txt is never found, empty.md is found but fails to parse,
// so 5 files are found and 4 are parsed, inserted and returned. The extension is matched without
// regard to case, which lets x.MD in.
TEST_F(IndexingTest, IndexesMarkdownFilesAndWritesProgress) {
  write_prompt("b.md", "---\ntitle: Bee\n---\nbody b");
  write_prompt("a.md", "body a");
  write_prompt("empty.md", "");
  write_prompt("notes/x.MD", "x");
  write_prompt("y.markdown", "y");
  write_prompt("readme.txt", "not a prompt");
  VaultManager manager = start(test::without_watching());
  ASSERT_TRUE(manager.set_vault_directory(vault_));
  // Drops whatever events choosing the vault sent, so the single event expected below belongs to
  // index_vault alone.
  sink_.clear();

  EXPECT_EQ(manager.index_vault(), 4u);
  EXPECT_EQ(paths(*manager.search_files("", std::nullopt, std::nullopt)),
            (std::vector<std::string>{"a.md", "b.md", "notes/x.MD", "y.markdown"}));
  ASSERT_EQ(sink_.events().size(), 1u);
  EXPECT_EQ(sink_.events()[0].name, "vault://updated");
  EXPECT_TRUE(sink_.events()[0].payload.is_null());

  const std::string empty = (vault_ / "empty.md").string();
  for (std::string line : {"Starting vault indexing...", "Scanning vault for markdown files...",
                           "Found 5 markdown files", "Parsed 4 files successfully", "Acquiring cache database lock...",
                           "Cache database lock acquired", "Batch inserting 4 files into cache...",
                           "Batch insert completed successfully", "Vault indexing completed: 4 files indexed"})
    EXPECT_TRUE(logged(line)) << line;
  EXPECT_TRUE(logged("Failed to parse \"" + empty + "\": Skipped empty markdown file (no content)"));
}

// More files than the parsers may run ahead of the writer: every file
// reaches its own row, and failures are reported in path order.
TEST_F(IndexingTest, AVaultLargerThanTheParseWindowIsIndexedWhole) {
  constexpr int kFiles = 700;
  // Zero padding makes path order equal number order (7 gives p-0007.md), so failures collected by
  // counting up can be compared with failures logged in path order. The names hold at most four
  // digits: with five, the unsigned 4 - number.size() would wrap around.
  auto name = [](int i) {
    std::string number = std::to_string(i);
    return "p-" + std::string(4 - number.size(), '0') + number + ".md";
  };
  std::vector<std::string> failures;
  for (int i = 0; i < kFiles; ++i) {
    // Empties files 0, 97, 194 and so on up to 679, which is 8 of the 700, so 692 must be indexed.
    // The failures are thus spread over the whole run instead of sitting in one batch.
    bool empty = i % 97 == 0;
    write_prompt(name(i), empty ? "" : "---\ntitle: T" + std::to_string(i) + "\n---\nbody " + std::to_string(i));
    if (empty) failures.push_back("Failed to parse \"" + (vault_ / name(i)).string() + "\": Skipped empty markdown file (no content)");
  }
  VaultManager manager = start(test::without_watching());
  ASSERT_TRUE(manager.set_vault_directory(vault_));
  ASSERT_EQ(manager.index_vault(), kFiles - failures.size());

  // Title and body both carry the file's number, so a parse result stored under a neighbour's path
  // would show here even though the total is right.
  for (int i = 0; i < kFiles; ++i) {
    if (i % 97 == 0) continue;
    auto found = row(manager, name(i));
    ASSERT_TRUE(found) << name(i);
    EXPECT_EQ(found->title, "T" + std::to_string(i));
    EXPECT_EQ(manager.get_full_body(name(i)), "body " + std::to_string(i));
  }
  std::vector<std::string> logged_failures;
  for (const std::string& line : lines_.err())
    if (line.starts_with("Failed to parse ")) logged_failures.push_back(line);
  // Comparing whole lists checks order and number together: a failure logged twice, or out of path
  // order, breaks the test.
  EXPECT_EQ(logged_failures, failures);
}

// A row survives only if its file was parsed in the latest run. gone.md has left the disk, and
// later-empty.md is still there but no longer parses, yet both are removed as orphans.
TEST_F(IndexingTest, HiddenLinkedAndUnparsableFilesLoseTheirRows) {
  write_prompt("keep.md", "keep");
  write_prompt("gone.md", "gone");
  write_prompt("later-empty.md", "text");
  VaultManager manager = start_indexed(test::without_watching());
  ASSERT_EQ(manager.get_file_count(), 3);

  std::filesystem::remove(vault_ / "gone.md");
  write_prompt("later-empty.md", "");
  write_prompt("notes/.drafts/x.md", "draft");
  write_prompt(".hidden.md", "hidden");
  // The link's target is itself a good prompt inside the vault, so link.md can be missing from the
  // result only because it is a link.
  std::filesystem::create_symlink(vault_ / "keep.md", vault_ / "link.md");
  EXPECT_EQ(manager.index_vault(), 1u);
  EXPECT_EQ(paths(*manager.search_files("", std::nullopt, std::nullopt)), std::vector<std::string>{"keep.md"});
  EXPECT_TRUE(logged("Removing orphaned entry: gone.md"));
  EXPECT_TRUE(logged("Removing orphaned entry: later-empty.md"));
}

// Finding no files is a success with the value 0, not an early way out: the old rows must still be
// removed and the update event still sent, or listeners would keep showing a.md.
TEST_F(IndexingTest, EmptyVaultRemovesEveryRow) {
  write_prompt("a.md", "a");
  VaultManager manager = start_indexed(test::without_watching());
  std::filesystem::remove(vault_ / "a.md");
  sink_.clear();
  EXPECT_EQ(manager.index_vault(), 0u);
  EXPECT_TRUE(logged("Found 0 markdown files"));
  EXPECT_EQ(manager.get_file_count(), 0);
  EXPECT_EQ(sink_.count("vault://updated"), 1u);
}

// The header decides is_favorite, while created_at, usage_count and last_used_at live on from the
// old row. The flag is made to differ between file and cache first, since otherwise the test could
// not tell which side won.
TEST_F(IndexingTest, ReindexKeepsCreationAndUsageButTakesTheHeaderFavourite) {
  // With the clock fixed, the use is stamped exactly 1'700'000'000. The clock moves on by 100
  // before the second index, so a run that stamped the use anew would show 1'700'000'100.
  FixedClock clock(1'700'000'000);
  write_prompt("a.md", "---\nis_favorite: false\n---\nbody");
  VaultManager manager = start_indexed(test::without_watching());
  ASSERT_TRUE(manager.increment_usage("a.md"));
  auto before = *row(manager, "a.md");
  // Flip the flag in the cache only, behind the file's back.
  {
    // Opens the database a second time beside the manager's own connection, since the manager's
    // toggle would write the file's header as well. The inner scope closes this connection before
    // the manager indexes again.
    auto second = cache_db::CacheDatabase::open(vault_ / ".quillbeacon" / "cache.db");
    ASSERT_TRUE(second) << second.error().message();
    ASSERT_EQ(second->toggle_favorite("a.md"), true);
  }
  ASSERT_TRUE(row(manager, "a.md")->is_favorite);

  clock.advance(100);
  ASSERT_TRUE(manager.index_vault());
  auto after = *row(manager, "a.md");
  EXPECT_EQ(after.created_at, before.created_at);
  EXPECT_EQ(after.usage_count, 1);
  EXPECT_EQ(after.last_used_at, 1'700'000'000);
  EXPECT_FALSE(after.is_favorite);
}

// Rows are told apart by their path text, so the same file under its absolute path counts as a
// second row until the next index. That row is removed with a log line of its own, not as an
// orphan.
TEST_F(IndexingTest, AnAbsolutePathRowIsReplacedByTheRelativeOne) {
  write_prompt("a.md", "alpha");
  VaultManager manager = start_indexed(test::without_watching());
  {
    auto second = cache_db::CacheDatabase::open(vault_ / ".quillbeacon" / "cache.db");
    ASSERT_TRUE(second);
    const std::string absolute = (vault_ / "a.md").string();
    ASSERT_TRUE(second->insert_file_metadata_full(absolute, "A", "alpha", "h", 1, 2, false, 0));
  }
  ASSERT_EQ(manager.get_file_count(), 2);
  EXPECT_EQ(manager.index_vault(), 1u);
  EXPECT_TRUE(logged("Removing absolute path entry: " + (vault_ / "a.md").string()));
  EXPECT_EQ(paths(*manager.search_files("", std::nullopt, std::nullopt)), std::vector<std::string>{"a.md"});
}

// The rule that leaves out names starting with a dot applies to what lies below the vault, not to
// the vault folder's own name.
TEST_F(IndexingTest, AHiddenVaultFolderIsIndexedLikeAnyOther) {
  vault_ = home_ / ".vault";
  std::filesystem::create_directory(vault_);
  write_prompt("a.md", "alpha");
  VaultManager manager = start_indexed(test::without_watching());
  EXPECT_EQ(manager.get_file_count(), 1);
}

// The bad name is left out before parsing and gets a line with the replacement character in place
// of the byte FF, so the log itself stays valid UTF-8. The other file is indexed as usual.
TEST_F(IndexingTest, NamesThatAreNotUtf8AreSkippedWithALine) {
  write_prompt("good.md", "good");
  write_prompt("bad\xFF.md", "bad");
  VaultManager manager = start_indexed(test::without_watching());
  EXPECT_EQ(paths(*manager.search_files("", std::nullopt, std::nullopt)), std::vector<std::string>{"good.md"});
  EXPECT_TRUE(logged("Skipping a file whose name is not valid UTF-8: " + vault_.string() + "/bad\xEF\xBF\xBD.md"));
}

// One huge file neither exhausts memory nor fails the whole re-index.
TEST_F(IndexingTest, AFileOverTheSizeCapIsSkippedWithALine) {
  write_prompt("a.md", "alpha");
  write_prompt("huge.md", "x");
  std::filesystem::resize_file(vault_ / "huge.md", std::uintmax_t{1} << 30);  // sparse: 1 GiB on no disk space
  VaultManager manager = start_indexed(test::without_watching());
  EXPECT_EQ(paths(*manager.search_files("", std::nullopt, std::nullopt)), std::vector<std::string>{"a.md"});
  EXPECT_TRUE(logged("Failed to parse \"" + (vault_ / "huge.md").string() +
                     "\": Skipped markdown file larger than 4 MiB"));
}

// What cannot be read below the vault is left out with a line, the rest is
// indexed. Root reads a folder whatever its mode, so that case needs another user.
TEST_F(IndexingTest, WhatCannotBeReadBelowTheVaultIsSkipped) {
  // spoil damages a fresh vault and returns a handle whose destruction undoes what needs undoing.
  // The handle must therefore outlive the index, and a case with nothing to undo returns an empty
  // one.
  struct Case {
    const char* name;
    std::function<std::shared_ptr<void>(const std::filesystem::path& vault)> spoil;
    bool skipped_with_a_line;
  } cases[] = {
      {"a name too long",
       [](const std::filesystem::path& vault) { return std::make_shared<test::DeepFolder>(vault / "deep"); },
       true},
      {"a folder without permissions",
       [](const std::filesystem::path& vault) -> std::shared_ptr<void> {
         std::filesystem::path locked = vault / "lost+found";
         std::filesystem::create_directory(locked);
         test::write_file(locked / "hidden-away.md", "locked");
         std::filesystem::permissions(locked, std::filesystem::perms::none);
         // A shared_ptr runs its deleter even for a null pointer, which a unique_ptr would not, so
         // this works as a plain scope guard. It gives the permissions back when the iteration
         // ends, before the next remove_all needs to enter the folder. The path is captured by
         // value because the local is gone by then.
         return std::shared_ptr<void>(nullptr, [locked](void*) {
           std::filesystem::permissions(locked, std::filesystem::perms::owner_all);
         });
       },
       true},
      {"a link loop",
       [](const std::filesystem::path& vault) {
         std::filesystem::create_directory(vault / "loop");
         // A link's relative target is resolved from the folder holding the link, so loop/again
         // leads back to loop itself, and a walk that followed links would descend again and
         // again. Links are passed over without a line, hence the false below.
         std::filesystem::create_directory_symlink("../loop", vault / "loop" / "again");
         std::filesystem::create_symlink("self.md", vault / "self.md");
         return std::shared_ptr<void>();
       },
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (std::string_view(c.name) == "a folder without permissions" && ::geteuid() == 0) {
      std::cerr << "not checked as root: a folder without permissions\n";
      continue;
    }
    // Starts each case from an empty vault, which also removes the cache of the case before, so
    // the two rows expected below come from this case's own index.
    std::filesystem::remove_all(vault_);
    std::filesystem::create_directory(vault_);
    write_prompt("a.md", "alpha");
    write_prompt("notes/b.md", "beta");
    std::filesystem::create_directory(vault_ / "deep");
    // Declared before the manager and so destroyed after it: the damage stays in place for as long
    // as the manager lives.
    auto spoiled = c.spoil(vault_);
    // lines_ gathers output over all the cases. Without this mark, the skip line of an earlier
    // case would be taken for one from the link loop.
    size_t before = lines_.err().size();
    VaultManager manager = start(test::without_watching());
    ASSERT_TRUE(manager.set_vault_directory(vault_));
    auto indexed = manager.index_vault();
    ASSERT_TRUE(indexed) << indexed.error().message();
    EXPECT_EQ(*indexed, 2u);
    EXPECT_TRUE(manager.is_indexed());
    EXPECT_EQ(paths(*manager.search_files("", std::nullopt, std::nullopt)),
              (std::vector<std::string>{"a.md", "notes/b.md"}));
    auto err = lines_.err();
    bool skipped = std::any_of(err.begin() + static_cast<std::ptrdiff_t>(before), err.end(),
                               [](const std::string& line) { return line.starts_with("Skipping what cannot be read: "); });
    EXPECT_EQ(skipped, c.skipped_with_a_line);
  }
}

// Only the vault folder itself fails the index, and a vault whose index
// failed is not reported as indexed, until an index succeeds again. A
// vault folder that is no folder now is missing.
TEST_F(IndexingTest, AVaultFolderThatIsNoFolderFailsTheIndex) {
  write_prompt("a.md", "alpha");
  VaultManager manager = start_indexed(test::without_watching());
  ASSERT_TRUE(manager.is_indexed());
  std::filesystem::path moved = home_ / "moved";
  std::filesystem::rename(vault_, moved);
  test::write_file(vault_, "a file where the vault was");
  auto indexed = manager.index_vault();
  ASSERT_FALSE(indexed);
  EXPECT_EQ(indexed.error().message(), "Vault folder not found: " + vault_.string());
  // The earlier success does not count any more: a failed index takes the indexed state back.
  EXPECT_FALSE(manager.is_indexed());

  // The cache lies in .quillbeacon inside the vault, so it moved away with the folder and comes
  // back with it here.
  std::filesystem::remove(vault_);
  std::filesystem::rename(moved, vault_);
  ASSERT_TRUE(manager.index_vault());
  EXPECT_TRUE(manager.is_indexed());
}

// A path with nothing there gives the same error as a path that holds a plain file.
TEST_F(IndexingTest, AVanishedVaultFolderFailsTheIndexAsMissing) {
  VaultManager manager = start_indexed(test::without_watching());
  std::filesystem::remove_all(vault_);
  auto indexed = manager.index_vault();
  ASSERT_FALSE(indexed);
  EXPECT_EQ(indexed.error().message(), "Vault folder not found: " + vault_.string());
}

// Files are parsed as they stream into the cache, so without one nothing is parsed.
TEST_F(IndexingTest, WithoutACacheIndexingFailsBeforeParsing) {
  write_prompt("a.md", "alpha");
  // A plain file takes the name .quillbeacon, so the folder for cache.db cannot be made and the
  // manager starts without a cache.
  write_prompt(".quillbeacon", "a file where the cache's folder belongs");
  ASSERT_TRUE(settings().set_vault_path(vault_));
  VaultManager manager = start(test::without_watching());
  auto indexed = manager.index_vault();
  ASSERT_FALSE(indexed);
  EXPECT_EQ(indexed.error().message(), "No vault folder configured");
  // The two log checks place the failure: the scan has finished, since one file was found, but no
  // parse result was reported.
  EXPECT_FALSE(logged("Parsed 1 files successfully"));
  EXPECT_TRUE(logged("Found 1 markdown files"));
  EXPECT_TRUE(logged("ERROR: Cache database not initialized!"));
}

}  // namespace
}  // namespace qb::vault_manager

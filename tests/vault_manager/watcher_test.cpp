// The folder watcher with real files and a real inotify watch. Its quiet
// times run on a manual clock that a test moves while it waits, so no test
// sleeps; one test keeps the default times.
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>

#include "file_parser/file_parser.h"
#include "support/child_process.h"
#include "vault_fixture.h"

namespace qb::vault_manager {
namespace {

using namespace std::chrono_literals;
using test::FixedClock;

// Ends a test whose awaited state never comes; far beyond what a loaded
// machine needs.
constexpr auto kStuck = 60s;

WatcherSettings short_times() {
  WatcherSettings settings;
  settings.quiet = 150ms;
  settings.pause = 2ms;
  settings.deletion_grace = 600ms;
  return settings;
}

class WatcherTest : public test::VaultFixture {
 protected:
  void start_watching(WatcherSettings settings = short_times()) {
    manager_.emplace(start_indexed(observed(std::move(settings))));
    sink_.clear();
  }
  // The settings with the watcher's passes and the notifier's reports
  // recorded, so a test can wait for them.
  WatcherSettings observed(WatcherSettings settings) {
    settings_ = settings;
    settings.passed = [this](common::SteadyTime at) {
      {
        std::lock_guard lock(mutex_);
        last_pass_ = at;
        ++passes_;
      }
      changed_.notify_all();
    };
    settings.watch_folder = [this, factory = settings.watch_folder](const std::filesystem::path& folder,
                                                                     ChangeCallback callback) {
      return factory(folder, [this, callback = std::move(callback)](ChangeMessage message) {
        {
          std::lock_guard lock(mutex_);
          for (const auto& path : message.paths) reported_.push_back(path.filename());
        }
        changed_.notify_all();
        callback(std::move(message));
      });
    };
    return settings;
  }

  std::optional<cache_db::FileMetadata> row_of(std::string_view path) { return row(*manager_, path); }
  bool indexed(std::string_view path) { return row_of(path).has_value(); }

  // Moves the clock on in steps, each followed by a pass of the watcher at
  // that time, until `condition` holds.
  bool eventually(const std::function<bool()>& condition) {
    auto deadline = std::chrono::steady_clock::now() + kStuck;
    while (!condition()) {
      if (std::chrono::steady_clock::now() > deadline || !step(kStep)) return condition();
    }
    return true;
  }
  // Waits for `n` more "vault://updated" than there were before.
  bool updated(size_t n = 1) {
    return eventually([&] { return sink_.count("vault://updated") >= n; });
  }
  // Moves the clock on by `by` in steps the watcher follows.
  void advance(std::chrono::milliseconds by) {
    for (auto left = by; left > 0ms; left -= kStep) ASSERT_TRUE(step(std::min(left, kStep)));
  }
  // Returns once the watcher has taken every change reported so far in
  // `folder`: the notifier reports in order, so once a marker file written
  // last has been reported and the watcher has gone by twice more, all
  // earlier reports are noted at the current time.
  void sync(const std::filesystem::path& folder) {
    std::string marker = "sync-" + std::to_string(++markers_) + ".txt";
    test::write_file(folder / marker, "");
    std::unique_lock lock(mutex_);
    ASSERT_TRUE(changed_.wait_for(lock, kStuck, [&] {
      return std::find(reported_.begin(), reported_.end(), marker) != reported_.end();
    })) << marker << " was never reported";
    size_t seen = passes_;
    ASSERT_TRUE(changed_.wait_for(lock, kStuck, [&] { return passes_ >= seen + 2; }));
  }
  void sync() { sync(vault_); }
  // Lets the watcher finish whatever is pending in `folder`: every change
  // handled, every vanished file confirmed.
  void settle(const std::filesystem::path& folder) {
    sync(folder);
    advance(settings_.quiet + settings_.deletion_grace + settings_.quiet);
  }
  void settle() { settle(vault_); }

  test::ManualSteadyClock clock_;

 private:
  static constexpr std::chrono::milliseconds kStep = 25ms;

  bool step(std::chrono::milliseconds by) {
    common::SteadyTime to = clock_.advance(by);
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, kStuck, [&] { return last_pass_ >= to; });
  }

  WatcherSettings settings_;
  std::mutex mutex_;
  std::condition_variable changed_;
  common::SteadyTime last_pass_;
  size_t passes_ = 0;
  std::vector<std::filesystem::path> reported_;
  int markers_ = 0;

 protected:
  // Last, so the watcher stops before what it reports to goes.
  std::optional<VaultManager> manager_;
};

TEST_F(WatcherTest, NewAndChangedFilesAreIndexed) {
  start_watching();
  write_prompt("new.md", "---\ntitle: New\n---\nfresh body");
  ASSERT_TRUE(updated());
  EXPECT_EQ(row_of("new.md")->title, "New");
  EXPECT_EQ(manager_->get_full_body("new.md"), "fresh body");

  write_prompt("new.md", "---\ntitle: Newer\n---\nnewer body");
  ASSERT_TRUE(updated(2));
  EXPECT_EQ(row_of("new.md")->title, "Newer");
  EXPECT_EQ(manager_->get_full_body("new.md"), "newer body");
}

TEST_F(WatcherTest, ABurstOfSavesIsHandledOnceAfterTheQuietTime) {
  write_prompt("a.md", "start");
  start_watching();
  for (int i = 0; i < 5; ++i) {
    write_prompt("a.md", "save " + std::to_string(i));
    sync();
    advance(40ms);
  }
  ASSERT_TRUE(updated());
  settle();
  EXPECT_EQ(sink_.count("vault://updated"), 1u);
  EXPECT_EQ(manager_->get_full_body("a.md"), "save 4");
}

TEST_F(WatcherTest, EditorStyleSaveOverATemporaryFile) {
  write_prompt("a.md", "old text");
  start_watching();
  write_prompt(".a.md.swp", "new text");
  std::filesystem::rename(vault_ / ".a.md.swp", vault_ / "a.md");
  ASSERT_TRUE(updated());
  EXPECT_EQ(manager_->get_full_body("a.md"), "new text");
  settle();
  EXPECT_TRUE(indexed("a.md"));
}

TEST_F(WatcherTest, ARenameMovesTheRowAndKeepsItsHistory) {
  write_prompt("a.md", "---\ntitle: Same\n---\nunchanged body");
  start_watching();
  ASSERT_TRUE(manager_->increment_usage("a.md"));
  auto before = *row_of("a.md");

  std::filesystem::rename(vault_ / "a.md", vault_ / "b.md");
  ASSERT_TRUE(eventually([&] { return sink_.count("vault://renamed") == 1; }));
  ASSERT_TRUE(updated());
  auto events = sink_.events();
  auto renamed = std::find_if(events.begin(), events.end(), [](auto& e) { return e.name == "vault://renamed"; });
  EXPECT_EQ(renamed->payload.dump(), R"({"old_path":"a.md","new_path":"b.md"})");

  settle();
  EXPECT_FALSE(indexed("a.md"));
  auto after = row_of("b.md");
  ASSERT_TRUE(after);
  EXPECT_EQ(after->created_at, before.created_at);
  EXPECT_EQ(after->usage_count, 1);
  EXPECT_EQ(after->last_used_at, before.last_used_at);
}

// Another program renames a prompt whose title is its file name: it is
// searched, marked and listed under the new name only, also after a start.
TEST_F(WatcherTest, ARenameByAnotherProgramIsSearchedUnderTheNewName) {
  write_prompt("alphaold.md", "a prompt with no title of its own");
  start_watching();
  test::ChildProcess mover("/bin/mv", {(vault_ / "alphaold.md").string(), (vault_ / "zuluneu.md").string()});
  ASSERT_EQ(mover.wait(kStuck), 0);
  ASSERT_TRUE(eventually([&] { return sink_.count("vault://renamed") == 1; }));
  ASSERT_TRUE(updated());
  auto found = [&](std::string_view query) {
    std::vector<std::pair<std::string, std::string>> rows;
    for (const auto& row : manager_->search_files(std::string(query), std::nullopt, std::nullopt).value_or(std::vector<cache_db::FileMetadata>{}))
      rows.emplace_back(row.file_path, row.title);
    return rows;
  };
  using Rows = std::vector<std::pair<std::string, std::string>>;
  for (bool restarted : {false, true}) {
    SCOPED_TRACE(restarted ? "after a start" : "while watching");
    if (restarted) {
      manager_.reset();
      manager_.emplace(start(test::without_watching()));
      ASSERT_TRUE(manager_->reconcile());
    }
    EXPECT_EQ(found("zuluneu"), (Rows{{"zuluneu.md", "<mark>zuluneu</mark>"}}));
    EXPECT_EQ(found("zu"), (Rows{{"zuluneu.md", "<mark>zuluneu</mark>"}}));
    EXPECT_EQ(found("alphaold"), Rows{});
    EXPECT_EQ(row_of("zuluneu.md")->title, "zuluneu");
  }
}

TEST_F(WatcherTest, ACopyGetsARowOfItsOwn) {
  write_prompt("a.md", "shared content");
  start_watching();
  std::filesystem::copy_file(vault_ / "a.md", vault_ / "c.md");
  ASSERT_TRUE(updated());
  settle();
  EXPECT_TRUE(indexed("a.md"));
  EXPECT_TRUE(indexed("c.md"));
  EXPECT_EQ(sink_.count("vault://renamed"), 0u);
}

TEST_F(WatcherTest, ADeletionIsConfirmedAfterTheGraceTime) {
  write_prompt("a.md", "doomed");
  start_watching();
  auto removed_at = clock_.now();
  std::filesystem::remove(vault_ / "a.md");
  // The event follows the row's removal, so waiting for it finds the row gone.
  ASSERT_TRUE(updated());
  EXPECT_GE(clock_.now() - removed_at, 600ms);
  EXPECT_FALSE(indexed("a.md"));
  EXPECT_EQ(sink_.count("vault://updated"), 1u);
}

TEST_F(WatcherTest, ARestoreWithinTheGraceTimeKeepsTheRow) {
  write_prompt("a.md", "kept");
  start_watching();
  ASSERT_TRUE(manager_->increment_usage("a.md"));
  std::filesystem::rename(vault_ / "a.md", home_ / "a.md");
  sync();
  advance(300ms);  // noticed as missing, not yet confirmed
  std::filesystem::rename(home_ / "a.md", vault_ / "a.md");
  settle();
  ASSERT_TRUE(indexed("a.md"));
  EXPECT_EQ(row_of("a.md")->usage_count, 1);
}

TEST_F(WatcherTest, EmptyingAFileKeepsItsRow) {
  write_prompt("notes.md", "---\ntitle: Notes\nis_favorite: true\n---\nsome text");
  start_watching();
  write_prompt("notes.md", "");
  ASSERT_TRUE(updated());
  auto emptied = row_of("notes.md");
  ASSERT_TRUE(emptied);
  EXPECT_EQ(emptied->title, "notes");
  EXPECT_EQ(emptied->body_preview, "");
  EXPECT_EQ(emptied->file_hash, "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_TRUE(emptied->is_favorite);

  write_prompt("fresh-empty.md", "");
  settle();
  EXPECT_FALSE(indexed("fresh-empty.md"));
}

TEST_F(WatcherTest, HiddenAndNonMarkdownFilesAreIgnored) {
  start_watching();
  write_prompt(".archive/old.md", "archived");
  write_prompt("notes.txt", "text");
  write_prompt(".hidden.md", "hidden");
  write_prompt("seen.md", "seen");
  ASSERT_TRUE(updated());
  settle();
  EXPECT_EQ(paths(*manager_->search_files("", std::nullopt, std::nullopt)), std::vector<std::string>{"seen.md"});
}

TEST_F(WatcherTest, AVaultInsideAHiddenFolderIsWatched) {
  vault_ = home_ / ".config" / "vault";
  std::filesystem::create_directories(vault_);
  start_watching();
  write_prompt("a.md", "inside");
  ASSERT_TRUE(updated());
  EXPECT_TRUE(indexed("a.md"));
}

TEST_F(WatcherTest, TouchingAFileUpdatesItsRow) {
  write_prompt("a.md", "same");
  start_watching();
  FixedClock clock(1'900'000'000);
  ASSERT_EQ(::utimensat(AT_FDCWD, (vault_ / "a.md").c_str(), nullptr, 0), 0);
  ASSERT_TRUE(updated());
  EXPECT_EQ(row_of("a.md")->modified_at, 1'900'000'000);
}

TEST_F(WatcherTest, FilesInANewSubFolderArePickedUp) {
  start_watching();
  write_prompt("deep/er/a.md", "made with its folders");
  // A folder made elsewhere, filled, then moved in whole.
  test::write_file(home_ / "outside" / "b.md", "moved in");
  test::write_file(home_ / "outside" / "inner" / "c.md", "moved in deeper");
  std::filesystem::rename(home_ / "outside", vault_ / "moved");
  ASSERT_TRUE(eventually([&] { return indexed("deep/er/a.md") && indexed("moved/b.md") && indexed("moved/inner/c.md"); }));

  // Later changes inside the new folders are seen too.
  write_prompt("moved/inner/d.md", "later");
  ASSERT_TRUE(eventually([&] { return indexed("moved/inner/d.md"); }));
}

TEST_F(WatcherTest, AFolderMovedOutLosesItsRows) {
  write_prompt("keep.md", "keep");
  write_prompt("old/a.md", "a");
  write_prompt("old/sub/b.md", "b");
  start_watching();
  std::filesystem::rename(vault_ / "old", home_ / "old");
  ASSERT_TRUE(eventually([&] { return !indexed("old/a.md") && !indexed("old/sub/b.md"); }));
  EXPECT_TRUE(indexed("keep.md"));

  // The moved-away folder is no longer watched.
  test::write_file(home_ / "old" / "c.md", "outside now");
  settle();
  EXPECT_EQ(manager_->get_file_count(), 1);
}

TEST_F(WatcherTest, AFolderRenamedInsideTheVaultKeepsItsRows) {
  write_prompt("old/a.md", "alpha text");
  start_watching();
  ASSERT_TRUE(manager_->increment_usage("old/a.md"));
  std::filesystem::rename(vault_ / "old", vault_ / "new");
  // Reads do not wait for the watcher, so the moved row can show before its event.
  ASSERT_TRUE(eventually([&] { return sink_.count("vault://renamed") > 0; }));
  EXPECT_TRUE(indexed("new/a.md"));
  EXPECT_FALSE(indexed("old/a.md"));
  EXPECT_EQ(row_of("new/a.md")->usage_count, 1);
  EXPECT_EQ(sink_.count("vault://renamed"), 1u);
}

TEST_F(WatcherTest, ChangingTheVaultEndsTheOldWatcher) {
  write_prompt("a.md", "a");
  start_watching();
  test::TempDir other;
  ASSERT_TRUE(manager_->set_vault_directory(other.path()));
  sink_.clear();
  write_prompt("b.md", "written to the old vault");
  settle(other.path());
  EXPECT_EQ(sink_.count("vault://updated"), 0u);
  test::write_file(other / "d.md", "written to the new vault");
  ASSERT_TRUE(updated());
}

TEST_F(WatcherTest, AFailedChoiceKeepsTheCurrentVaultWatched) {
  write_prompt("a.md", "a");
  start_watching();
  test::write_file(home_ / "file.txt", "x");
  struct Case {
    const char* name;
    std::filesystem::path folder;
    std::function<void()> prepare;
  };
  test::TempDir other;
  const Case cases[] = {
      {"missing folder", home_ / "absent", [] {}},
      {"a file", home_ / "file.txt", [] {}},
      // A read-only settings file is not replaced, so the save fails.
      {"failed settings save", other.path(),
       [this] { std::filesystem::permissions(settings_file(), std::filesystem::perms::owner_read); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.prepare();
    sink_.clear();
    ASSERT_FALSE(manager_->set_vault_directory(c.folder));
    EXPECT_EQ(manager_->vault_path(), vault_);
    const std::string name = std::string(c.name) + ".md";
    write_prompt(name, "written after the failed choice");
    ASSERT_TRUE(updated());
    EXPECT_TRUE(indexed(name));
  }
}

TEST_F(WatcherTest, LostChangesAreRecoveredByAFullReindex) {
  // A notifier that reports nothing by itself, as if its queue overflowed.
  struct Deaf : ChangeNotifier {};
  ChangeCallback report;
  WatcherSettings settings = short_times();
  settings.watch_folder = [&report](const std::filesystem::path&, ChangeCallback callback) {
    report = std::move(callback);
    return std::expected<std::unique_ptr<ChangeNotifier>, std::string>(std::make_unique<Deaf>());
  };
  start_watching(settings);
  write_prompt("unseen.md", "never reported");
  report(ChangeMessage{ChangeMessage::Kind::Resync, {}, "the change queue overflowed"});
  ASSERT_TRUE(eventually([&] { return indexed("unseen.md"); }));
  report = nullptr;
  auto err = lines_.err();
  EXPECT_NE(std::find(err.begin(), err.end(),
                      "File watcher may have missed changes (the change queue overflowed), re-indexing the vault"),
            err.end());
}

// Entries named like prompts that are no regular files are skipped, as a
// re-index skips them: a FIFO must not block the watcher (which holds the
// cache lock), a link to /dev/zero must not be read without end.
TEST_F(WatcherTest, EntriesThatAreNoRegularFilesAreSkippedLikeARescanSkipsThem) {
  test::write_file(home_ / "outside.md", "outside the vault");
  start_watching();
  ASSERT_EQ(::mkfifo((vault_ / "pipe.md").c_str(), 0600), 0);
  std::filesystem::create_symlink("/dev/zero", vault_ / "zero.md");
  std::filesystem::create_symlink(home_ / "outside.md", vault_ / "linked.md");
  write_prompt("real.md", "real");
  ASSERT_TRUE(eventually([&] { return indexed("real.md"); }));
  settle();
  EXPECT_EQ(paths(*manager_->search_files("", std::nullopt, std::nullopt)), std::vector<std::string>{"real.md"});
  EXPECT_EQ(manager_->index_vault(), 1u);

  // A file that becomes a link loses its row, as a rescan would drop it.
  write_prompt("was-file.md", "file first");
  ASSERT_TRUE(eventually([&] { return indexed("was-file.md"); }));
  std::filesystem::remove(vault_ / "was-file.md");
  std::filesystem::create_symlink(home_ / "outside.md", vault_ / "was-file.md");
  ASSERT_TRUE(eventually([&] { return !indexed("was-file.md"); }));
}

// A folder moved away with a link to another folder of the vault put in
// its place before the watcher looked: the other folder's prompts are not
// indexed again under the link's path, as a rescan does not index them.
TEST_F(WatcherTest, AFolderReplacedByALinkIsNotIndexedThroughIt) {
  write_prompt("s1/a.md", "---\ntitle: First\n---\nfirst body");
  write_prompt("os1/a.md", "---\ntitle: Other\n---\nother body");
  start_watching();
  std::filesystem::rename(vault_ / "s1", home_ / "s1");
  std::filesystem::create_directory_symlink("os1", vault_ / "s1");
  settle();
  EXPECT_EQ(paths(*manager_->search_files("", std::nullopt, std::nullopt)), std::vector<std::string>{"os1/a.md"});
  EXPECT_EQ(manager_->index_vault(), 1u);
}

TEST_F(WatcherTest, AFileOverTheSizeCapIsSkippedWithALine) {
  start_watching();
  write_prompt("big.md", "x");
  std::filesystem::resize_file(vault_ / "big.md", file_parser::kMaxPromptFileBytes + 1);
  std::string line = "Failed to parse \"" + (vault_ / "big.md").string() + "\": Skipped markdown file larger than 4 MiB";
  ASSERT_TRUE(eventually([&] { return logged(line); }));
  EXPECT_FALSE(indexed("big.md"));
}

TEST_F(WatcherTest, AVaultFolderRemovedAndMadeAgainIsPickedUp) {
  write_prompt("a.md", "alpha");
  start_watching();
  std::filesystem::remove_all(vault_);
  ASSERT_TRUE(eventually([&] { return sink_.count("vault://error") == 1; }));
  std::vector<nlohmann::ordered_json> errors;
  for (const auto& event : sink_.events())
    if (event.name == "vault://error") errors.push_back(event.payload);
  EXPECT_EQ(errors, std::vector<nlohmann::ordered_json>{"Vault folder not found: " + vault_.string()});

  write_prompt("b.md", "beta");  // makes the folder again
  ASSERT_TRUE(eventually([&] { return indexed("b.md"); }));
  EXPECT_FALSE(indexed("a.md"));
  EXPECT_TRUE(std::filesystem::exists(vault_ / ".quillbeacon" / "cache.db"));
  EXPECT_EQ(manager_->index_vault(), 1u);
  write_prompt("c.md", "watched again");
  ASSERT_TRUE(eventually([&] { return indexed("c.md"); }));
}

// While the vault folder is gone, the cache of what was in it answers
// nothing: the page is told to ask again and then hears that the folder is
// missing, until the folder is back.
TEST_F(WatcherTest, WhileTheVaultFolderIsMissingNothingIsListedOrRead) {
  write_prompt("a.md", "alpha");
  start_watching();
  std::filesystem::remove_all(vault_);
  const std::string missing = "Vault folder not found: " + vault_.string();
  // The error, then the word to ask again (the watcher may have sent others before).
  ASSERT_TRUE(eventually([&] {
    auto events = sink_.events();
    auto error = std::find_if(events.begin(), events.end(), [&](const auto& event) {
      return event.name == "vault://error" && event.payload == missing;
    });
    return error != events.end() &&
           std::any_of(error + 1, events.end(), [](const auto& event) { return event.name == "vault://updated"; });
  }));
  EXPECT_EQ(manager_->search_files("", std::nullopt, std::nullopt).error().message(), missing);
  EXPECT_EQ(manager_->get_search_result_count("alpha").error().message(), missing);
  EXPECT_EQ(manager_->get_full_body("a.md").error().message(), missing);
  EXPECT_EQ(manager_->is_file_indexed("a.md").error().message(), missing);
  EXPECT_EQ(manager_->increment_usage("a.md").error().message(), missing);
  EXPECT_FALSE(manager_->is_indexed());

  // Back as it was: listed again, and the page told so.
  sink_.clear();
  write_prompt("a.md", "alpha");
  ASSERT_TRUE(eventually([&] { return indexed("a.md") && sink_.count("vault://updated") > 0; }));
  EXPECT_EQ(manager_->get_full_body("a.md"), "alpha");
  EXPECT_TRUE(manager_->is_indexed());
}

TEST_F(WatcherTest, AStoredVaultThatAppearsLaterIsIndexed) {
  ASSERT_TRUE(settings().set_vault_path(vault_ / "later"));
  manager_.emplace(start(observed(short_times())));
  EXPECT_FALSE(manager_->has_cache_db());
  write_prompt("later/a.md", "alpha");
  ASSERT_TRUE(eventually([&] { return indexed("a.md"); }));
  EXPECT_TRUE(std::filesystem::exists(vault_ / "later" / ".quillbeacon" / "cache.db"));
}

TEST_F(WatcherTest, DefaultTimesHandleAChangeWithinASecond) {
  write_prompt("a.md", "before");
  start_watching(WatcherSettings{});
  auto written = clock_.now();
  write_prompt("a.md", "after");
  ASSERT_TRUE(updated());
  auto waited = clock_.now() - written;
  EXPECT_GE(waited, 300ms);
  EXPECT_EQ(manager_->get_full_body("a.md"), "after");
}

}  // namespace
}  // namespace qb::vault_manager

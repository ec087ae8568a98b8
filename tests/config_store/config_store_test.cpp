/*
 * Exercises the settings store against real files: loading, saving, and what survives when either
 * fails. Most tests put a file, link or other entry at the settings path, load it, and then
 * compare the saved bytes or the error with what is expected. Two rules run through them: a failed
 * load leaves the path as it was, and a failed save leaves both the file and the record in memory
 * at their last saved state. The last tests cover copies that share a record and updates from
 * several threads.
 */
#include "config_store/config_store.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <future>
#include <thread>

#include "support/file_size_limit.h"
#include "support/temp_dir.h"

namespace qb::config_store {
namespace {

using test::read_file;
using test::write_file;

// Compared byte for byte, so it fixes the field order, the two-space indent, null for unset values
// and the lack of a final newline.
constexpr std::string_view kDefaultFile = R"({
  "config_version": 1,
  "global_shortcut": null,
  "window_positions": {},
  "window_sizes": {},
  "last_window_position": null,
  "last_window_size": null,
  "device_id": null,
  "vault_path": null,
  "app_mode": null,
  "enhancer_mode": null
})";

// GoogleTest builds a new fixture for each test, so each starts with its own folder and no
// settings file.
class ConfigStoreTest : public ::testing::Test {
 protected:
  std::filesystem::path settings() const { return dir_ / "quillbeacon.json"; }

  // Hands back the load result unchecked, so that tests of bad input can look at the error.
  std::expected<ConfigStore, ConfigStoreError> load_text(std::string_view text) {
    write_file(settings(), text);
    return ConfigStore::load(settings());
  }

  // Loads `text`, saves it unchanged and returns the file written.
  std::string round_trip(std::string_view text) {
    auto store = load_text(text);
    EXPECT_TRUE(store) << store.error().message();
    if (!store) return "";
    // An update that changes nothing still writes the file, which is what makes this a way to see
    // how a loaded record is saved.
    EXPECT_TRUE(store->update([](QuillbeaconConfig&) {}));
    return read_file(settings());
  }

  test::TempDir dir_;
};

TEST_F(ConfigStoreTest, MissingFileGivesDefaultsAndWritesNothing) {
  auto store = ConfigStore::load(settings());
  ASSERT_TRUE(store);
  EXPECT_EQ(store->snapshot().config_version, 1u);
  // Loading must not create the file; it appears with the first update.
  EXPECT_FALSE(std::filesystem::exists(settings()));
}

TEST_F(ConfigStoreTest, DefaultRecordIsWrittenInTheFixedLayout) {
  auto store = ConfigStore::load(settings());
  ASSERT_TRUE(store->update([](QuillbeaconConfig&) {}));
  EXPECT_EQ(read_file(settings()), kDefaultFile);
}

TEST_F(ConfigStoreTest, BlankFilesGiveDefaults) {
  // Blank means Unicode white space, not just JSON's: the third text is an em space, a newline and
  // a no-break space.
  for (std::string_view blank : {"", " \t\r\n  ", "\xE2\x80\x83\n\xC2\xA0"}) {
    auto store = load_text(blank);
    ASSERT_TRUE(store) << store.error().message();
    QuillbeaconConfig defaults;
    // Defaults count as version 1, so the expected record is given that number before the
    // comparison.
    defaults.config_version = 1;
    EXPECT_EQ(store->snapshot(), defaults);
  }
}

TEST_F(ConfigStoreTest, UnreadableAndMalformedFilesFailWithTheirKind) {
  // Bytes that are not UTF-8 are a Read failure; whatever goes wrong after that is a Parse
  // failure. A byte order mark is not skipped, and 4294967296 is one more than a u32 can hold. In
  // "{} x" the object ends at column 2, so the stray letter is reported at column 4.
  struct Case {
    std::string_view text;
    ConfigStoreError::Kind kind;
    std::string_view cause_has;
  } cases[] = {
      {"{\"app_mode\": \"\xFF\"}", ConfigStoreError::Kind::Read, "valid UTF-8"},
      {"\xEF\xBB\xBF{}", ConfigStoreError::Kind::Parse, "line 1 column 1"},
      {"[1, 2]", ConfigStoreError::Kind::Parse, "expected struct QuillbeaconConfig"},
      {"\"text\"", ConfigStoreError::Kind::Parse, "expected struct QuillbeaconConfig"},
      {"{} x", ConfigStoreError::Kind::Parse, "line 1, column 4"},
      {"{}\n{}", ConfigStoreError::Kind::Parse, "line 2"},
      {"{\"config_version\": null}", ConfigStoreError::Kind::Parse, "invalid type: null"},
      {"{\"config_version\": \"1\"}", ConfigStoreError::Kind::Parse, "invalid type: string"},
      {"{\"config_version\": 1.0}", ConfigStoreError::Kind::Parse, "floating point"},
      {"{\"config_version\": 1e2}", ConfigStoreError::Kind::Parse, "floating point"},
      {"{\"config_version\": 4294967296}", ConfigStoreError::Kind::Parse, "expected u32"},
      {"{\"window_positions\": null}", ConfigStoreError::Kind::Parse, "expected a map"},
      {"{\"window_sizes\": {\"A\": [-1, 5]}}", ConfigStoreError::Kind::Parse, "expected u32"},
      {"{\"window_sizes\": {\"A\": [1, 2, 3]}}", ConfigStoreError::Kind::Parse, "invalid length 3"},
      {"{\"last_window_position\": [1]}", ConfigStoreError::Kind::Parse, "invalid length 1"},
      {"{\"app_mode\": 3}", ConfigStoreError::Kind::Parse, "expected a string"},
      {"{\"app_mode\": \"a\",\n \"app_mode\": \"b\"}", ConfigStoreError::Kind::Parse,
       "duplicate field `app_mode` at line 2"},
  };
  for (const auto& c : cases) {
    auto store = load_text(c.text);
    ASSERT_FALSE(store) << c.text;
    EXPECT_EQ(store.error().kind(), c.kind) << c.text;
    // Just a telling fragment of the cause is searched for, while the start of the message, with
    // its verb and path, is checked exactly below.
    EXPECT_NE(store.error().cause().find(c.cause_has), std::string::npos) << c.text << " -> " << store.error().message();
    std::string verb = c.kind == ConfigStoreError::Kind::Read ? "read" : "parse";
    EXPECT_TRUE(store.error().message().starts_with("failed to " + verb + " config at " + settings().string() + ": "))
        << store.error().message();
  }
}

// A damaged settings file stops the start with its text and is kept; the
// read must neither hang (a FIFO waits for a writer) nor crash.
TEST_F(ConfigStoreTest, DamagedSettingsPathsFailToParseAndAreKept) {
  // The outer object counts as a level too. With 128 arrays the last opening bracket is level 129,
  // and it stands at column 134: six characters of `{"x": ` and then 128 brackets.
  auto nested = [](size_t levels) { return "{\"x\": " + std::string(levels, '[') + std::string(levels, ']') + "}"; };
  auto fifo = [](const std::filesystem::path& at) { ASSERT_EQ(::mkfifo(at.c_str(), 0600), 0); };
  // Each `make` puts one kind of entry at the settings path. In the first NUL case the object is
  // 17 bytes long, so the NUL is reported at column 18: it must count as trailing text and not as
  // the end of the input.
  struct Case {
    std::string_view name;
    std::function<void(const std::filesystem::path&)> make;
    std::string cause_has;
  } cases[] = {
      {"200,000 nested arrays", [&](const auto& at) { write_file(at, nested(200000)); }, "recursion limit exceeded"},
      {"one level past the bound", [&](const auto& at) { write_file(at, nested(128)); },
       "recursion limit exceeded at line 1 column 134"},
      {"a NUL and more after the object",
       [](const auto& at) { write_file(at, std::string_view("{\"app_mode\": \"a\"}\0{\"b\": 1}", 27)); },
       "trailing characters at line 1 column 18"},
      {"a NUL after white space", [](const auto& at) { write_file(at, std::string_view("{}\n \0", 5)); },
       "trailing characters at line 2 column 2"},
      {"a FIFO", fifo, "not a regular file: the settings path holds a FIFO"},
      {"a link to a FIFO",
       [&](const auto& at) {
         fifo(dir_ / "fifo");
         std::filesystem::create_symlink(dir_ / "fifo", at);
       },
       "not a regular file: the settings path holds a FIFO"},
      {"a folder", [](const auto& at) { std::filesystem::create_directory(at); },
       "not a regular file: the settings path holds a folder"},
      {"a link to a device", [](const auto& at) { std::filesystem::create_symlink("/dev/null", at); },
       "not a regular file: the settings path holds a device"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The whole folder is emptied, since the previous case may have left a FIFO, a link or a
    // folder at the path, which a plain write could not replace.
    std::filesystem::remove_all(dir_.path());
    std::filesystem::create_directories(dir_.path());
    c.make(settings());
    struct stat before {};
    // lstat records the entry itself, so for a link it is the link that must survive, not just its
    // target.
    ASSERT_EQ(::lstat(settings().c_str(), &before), 0);
    const bool regular = S_ISREG(before.st_mode);
    // Read for regular files alone: opening a FIFO here would block the test itself.
    const std::string content = regular ? read_file(settings()) : "";

    // Runs on another thread so that a load that never returns can be noticed and reported.
    auto loading = std::async(std::launch::async, [&] { return ConfigStore::load(settings()); });
    if (loading.wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
      ADD_FAILURE() << "the load hangs";
      ::close(::open(settings().c_str(), O_WRONLY | O_NONBLOCK));  // lets a reader of a FIFO go on
    }
    // This waits without a limit, so after a hang the FIFO must already have been opened and
    // closed for writing above, or the test would hang as well.
    auto store = loading.get();
    ASSERT_FALSE(store);
    EXPECT_EQ(store.error().kind(), ConfigStoreError::Kind::Parse);
    EXPECT_TRUE(store.error().message().starts_with("failed to parse config at " + settings().string() + ": "));
    EXPECT_NE(store.error().cause().find(c.cause_has), std::string::npos) << store.error().cause();

    struct stat after {};
    ASSERT_EQ(::lstat(settings().c_str(), &after), 0);
    EXPECT_EQ(after.st_mode, before.st_mode);
    // The same inode shows that the entry was not replaced by a new one with equal content.
    EXPECT_EQ(after.st_ino, before.st_ino);
    if (regular) {
      EXPECT_EQ(read_file(settings()), content);
    }
  }
}

TEST_F(ConfigStoreTest, ValuesNestedUpToTheBoundAreCarried) {
  // 127 arrays inside the object make 128 levels, the deepest accepted; the test above fails with
  // one more.
  const std::string deepest = std::string(127, '[') + std::string(127, ']');
  std::string written = round_trip("{\"x\": " + deepest + "}");
  // Compared as parsed values, because saving spreads the nested arrays over many indented lines.
  EXPECT_EQ(nlohmann::json::parse(written)["x"], nlohmann::json::parse(deepest));
}

TEST_F(ConfigStoreTest, TypeErrorsNameTheirLineAndColumn) {
  auto store = load_text("{\n  \"config_version\": 1,\n  \"app_mode\": false\n}");
  ASSERT_FALSE(store);
  EXPECT_EQ(store.error().cause(), "invalid type: boolean `false`, expected a string at line 3 column 19");
}

TEST_F(ConfigStoreTest, ValuesLoadAndRoundTrip) {
  auto store = load_text(R"({"config_version": 0, "global_shortcut": "Alt+Space", "window_positions": {"DP-1": [-40, 25],
    "DP-1": [1, 2]}, "window_sizes": {"800x600@0,0": [720, 680]}, "last_window_position": [-40, 25],
    "last_window_size": null, "device_id": "abc", "vault_path": "/v", "app_mode": null})");
  ASSERT_TRUE(store) << store.error().message();
  auto config = store->snapshot();
  // The file says 0 and the record says 1: a version below 1 is raised on loading. Higher ones
  // stay, as the next test shows with 7.
  EXPECT_EQ(config.config_version, 1u);
  EXPECT_EQ(config.global_shortcut, "Alt+Space");
  EXPECT_EQ(config.window_positions.at("DP-1"), (WindowPosition{1, 2}));  // later duplicate wins
  EXPECT_EQ(config.window_sizes.at("800x600@0,0"), (WindowSize{720, 680}));
  EXPECT_EQ(config.last_window_position, (WindowPosition{-40, 25}));
  EXPECT_FALSE(config.last_window_size);
  EXPECT_FALSE(config.app_mode);

  ASSERT_TRUE(store->update([](QuillbeaconConfig&) {}));
  EXPECT_EQ(read_file(settings()), R"({
  "config_version": 1,
  "global_shortcut": "Alt+Space",
  "window_positions": {
    "DP-1": [
      1,
      2
    ]
  },
  "window_sizes": {
    "800x600@0,0": [
      720,
      680
    ]
  },
  "last_window_position": [
    -40,
    25
  ],
  "last_window_size": null,
  "device_id": "abc",
  "vault_path": "/v",
  "app_mode": null,
  "enhancer_mode": null
})");
}

TEST_F(ConfigStoreTest, VersionAboveOneIsKept) {
  EXPECT_NE(round_trip(R"({"config_version": 7})").find("\"config_version\": 7,"), std::string::npos);
}

TEST_F(ConfigStoreTest, UnknownKeysAreCarriedWithSortedMembers) {
  std::string written = round_trip(R"({"zeta": {"b": 1, "a": [true, 1.5]}, "theme": "dark", "theme": "light"})");
  // Unknown keys follow the last fixed field, sorted by name at both levels: "theme" before
  // "zeta", "a" before "b". A repeated unknown key keeps its last value, whereas a repeated known
  // field such as app_mode is a parse error.
  EXPECT_EQ(written.substr(written.find("\"enhancer_mode\"")), R"("enhancer_mode": null,
  "theme": "light",
  "zeta": {
    "a": [
      true,
      1.5
    ],
    "b": 1
  }
})");
}

TEST_F(ConfigStoreTest, VaultPathSetAndCleared) {
  auto store = ConfigStore::load(settings());
  ASSERT_TRUE(store->set_vault_path(std::filesystem::path("/home/u/bad\xFF")));
  // JSON text has to be UTF-8, so the stray byte is stored as U+FFFD. The path read back therefore
  // differs from the one passed in.
  EXPECT_EQ(store->snapshot().vault_path, "/home/u/bad\xEF\xBF\xBD");
  EXPECT_EQ(store->get_vault_path(), std::filesystem::path("/home/u/bad\xEF\xBF\xBD"));
  ASSERT_TRUE(store->set_vault_path(std::nullopt));
  EXPECT_NE(read_file(settings()).find("\"vault_path\": null"), std::string::npos);
  EXPECT_FALSE(store->get_vault_path());
}

TEST_F(ConfigStoreTest, FailedWriteKeepsOldFileAndNamesTheSettingsFile) {
  auto store = ConfigStore::load(settings());
  ASSERT_TRUE(store->update([](QuillbeaconConfig& c) { c.app_mode = "search"; }));
  // The fixed temporary name of old is no obstacle, and a read-only file is kept.
  std::filesystem::create_directory(dir_ / "quillbeacon.json.tmp");
  ASSERT_TRUE(store->update([](QuillbeaconConfig& c) { c.app_mode = "browse"; }));
  std::filesystem::permissions(settings(), std::filesystem::perms::owner_read);

  auto failed = store->update([](QuillbeaconConfig& c) { c.app_mode = "enhancer"; });
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().kind(), ConfigStoreError::Kind::Write);
  // The error names the settings file, which is what a user can act on, and not a temporary.
  EXPECT_EQ(failed.error().path(), settings());
  EXPECT_EQ(failed.error().cause(), "Permission denied (os error 13)");
  // The rejected value is gone: memory keeps what the file holds, and the
  // next successful save does not write it either.
  EXPECT_EQ(store->read([](const QuillbeaconConfig& c) { return c.app_mode; }), "browse");
  EXPECT_NE(read_file(settings()).find("\"app_mode\": \"browse\""), std::string::npos);
  std::filesystem::permissions(settings(), std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  // Changes another field on purpose: a rejected "enhancer" still held in memory would reach the
  // file with this save.
  ASSERT_TRUE(store->update([](QuillbeaconConfig& c) { c.enhancer_mode = "concise"; }));
  EXPECT_NE(read_file(settings()).find("\"app_mode\": \"browse\""), std::string::npos);
}

TEST_F(ConfigStoreTest, ASaveThatFillsTheDiskChangesNothing) {
  // Pairs a way of saving with a way of reading the same field back, so that both save paths face
  // the same checks.
  struct Case {
    std::string_view name;
    std::function<std::expected<void, ConfigStoreError>(ConfigStore&, const std::string&)> save;
    std::function<std::optional<std::string>(const QuillbeaconConfig&)> stored;
  } cases[] = {
      {"update",
       [](ConfigStore& s, const std::string& v) { return s.update([&](QuillbeaconConfig& c) { c.app_mode = v; }); },
       [](const QuillbeaconConfig& c) { return c.app_mode; }},
      {"set_vault_path",
       [](ConfigStore& s, const std::string& v) { return s.set_vault_path(std::filesystem::path(v)); },
       [](const QuillbeaconConfig& c) { return c.vault_path; }},
  };
  constexpr size_t kLimit = 4096;
  // At 8192 characters the value alone is twice the limit, while the record holding "before" fits
  // easily.
  const std::string too_long(2 * kLimit, 'x');
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts from defaults, without the file of the case before.
    std::filesystem::remove(settings());
    // Checked in a child whose files cannot outgrow the limit; it says
    // what went wrong on its standard error.
    bool held = test::with_file_size_limit(kLimit, [&] {
      // Prints and returns the outcome, because an expectation that failed in the child would not
      // count in the parent's test. The returned value lets the chain below stop at the first
      // failure.
      auto check = [](bool ok, const char* what) {
        if (!ok) std::fprintf(stderr, "not so: %s\n", what);
        return ok;
      };
      auto store = ConfigStore::load(settings());
      if (!check(store && c.save(*store, "before"), "the first save succeeds")) return false;
      const std::string before = read_file(settings());
      auto failed = c.save(*store, too_long);
      // The order matters: the file is compared with its earlier content before the small save
      // rewrites it, and the last check needs that save to have happened.
      return check(!failed && failed.error().kind() == ConfigStoreError::Kind::Write &&
                       failed.error().cause() == "File too large (os error 27)",
                   "the long save fails with File too large") &&
             check(store->read(c.stored) == "before", "memory keeps the value the file holds") &&
             check(read_file(settings()) == before, "the file is unchanged") &&
             check(store->update([](QuillbeaconConfig& r) { r.device_id = "next"; }).has_value(),
                   "a later small save succeeds") &&
             check(read_file(settings()).find(too_long) == std::string::npos,
                   "the later save lacks the rejected value");
    });
    EXPECT_TRUE(held);
  }
}

TEST_F(ConfigStoreTest, FailedVaultPathSaveKeepsTheRecordAndTheFile) {
  auto store = ConfigStore::load(settings());
  ASSERT_TRUE(store->set_vault_path(std::filesystem::path("/vaults/current")));
  const std::string before = read_file(settings());
  // Permission is taken away after the first save, so the second fails while a good value is
  // already stored.
  std::filesystem::permissions(settings(), std::filesystem::perms::owner_read);

  auto failed = store->set_vault_path(std::filesystem::path("/vaults/next"));
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().kind(), ConfigStoreError::Kind::Write);
  // The getter must not hand out a folder that was never saved, or the program would work in one
  // vault now and in another after a restart.
  EXPECT_EQ(store->get_vault_path(), std::filesystem::path("/vaults/current"));
  EXPECT_EQ(read_file(settings()), before);
}

TEST_F(ConfigStoreTest, AFolderInThePlaceOfTheFileIsNotReplaced) {
  auto store = ConfigStore::load(settings());
  // Put there after loading, so the failure comes from the save. The child inside shows whether
  // the folder was emptied or replaced.
  std::filesystem::create_directories(settings() / "child");
  auto failed = store->update([](QuillbeaconConfig&) {});
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().path(), settings());
  EXPECT_TRUE(std::filesystem::exists(settings() / "child"));
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_.path()), {}), 1);  // no temporary left
}

// Dotfile managers keep the settings in their own folder behind a link.
TEST_F(ConfigStoreTest, ALinkedSettingsFileStaysALink) {
  std::filesystem::create_directories(dir_ / "dotfiles");
  test::write_file(dir_ / "dotfiles" / "quillbeacon.json", R"({"app_mode": "search"})");
  // Sets the mode explicitly, so that the final comparison does not depend on the umask.
  std::filesystem::permissions(dir_ / "dotfiles" / "quillbeacon.json",
                               std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  std::filesystem::create_symlink("dotfiles/quillbeacon.json", settings());
  auto store = ConfigStore::load(settings());
  ASSERT_TRUE(store);
  ASSERT_TRUE(store->update([](QuillbeaconConfig& c) { c.app_mode = "enhancer"; }));
  EXPECT_TRUE(std::filesystem::is_symlink(settings()));
  EXPECT_NE(read_file(dir_ / "dotfiles" / "quillbeacon.json").find("\"app_mode\": \"enhancer\""),
            std::string::npos);
  // status follows the link, so this is the mode of the file in dotfiles, which the save has to
  // carry over.
  EXPECT_EQ(std::filesystem::status(settings()).permissions(),
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
}

TEST_F(ConfigStoreTest, CopiesShareOneRecord) {
  auto store = ConfigStore::load(settings());
  // The copy refers to the same record, so its update shows through the first store without a
  // reload.
  ConfigStore copy = *store;
  ASSERT_TRUE(copy.update([](QuillbeaconConfig& c) { c.enhancer_mode = "concise"; }));
  EXPECT_EQ(store->snapshot().enhancer_mode, "concise");
}

TEST_F(ConfigStoreTest, ConcurrentUpdatesLeaveTheNewestRecordOnDisk) {
  auto store = ConfigStore::load(settings());
  std::vector<std::thread> writers;
  // Four threads make 25 updates each, and each writes its own value: thread 2 at step 3 stores
  // "203". No two updates look alike, so equality at the end really identifies the newest one.
  for (int t = 0; t < 4; ++t)
    writers.emplace_back([&, t] {
      for (int i = 0; i < 25; ++i)
        ASSERT_TRUE(store->update([&](QuillbeaconConfig& c) { c.app_mode = std::to_string(t * 100 + i); }));
    });
  for (auto& w : writers) w.join();
  auto reloaded = ConfigStore::load(settings());
  ASSERT_TRUE(reloaded);
  // If changing the record and writing it were not one step, an older record could reach the disk
  // after a newer one, and the reloaded copy would differ from memory.
  EXPECT_EQ(reloaded->snapshot(), store->snapshot());
}

}  // namespace
}  // namespace qb::config_store

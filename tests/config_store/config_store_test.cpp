#include "config_store/config_store.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <thread>

#include "support/temp_dir.h"

namespace qb::config_store {
namespace {

using test::read_file;
using test::write_file;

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

class ConfigStoreTest : public ::testing::Test {
 protected:
  std::filesystem::path settings() const { return dir_ / "quillbeacon.json"; }

  std::expected<ConfigStore, ConfigStoreError> load_text(std::string_view text) {
    write_file(settings(), text);
    return ConfigStore::load(settings());
  }

  // Loads `text`, saves it unchanged and returns the file written.
  std::string round_trip(std::string_view text) {
    auto store = load_text(text);
    EXPECT_TRUE(store) << store.error().message();
    if (!store) return "";
    EXPECT_TRUE(store->update([](QuillbeaconConfig&) {}));
    return read_file(settings());
  }

  test::TempDir dir_;
};

TEST_F(ConfigStoreTest, MissingFileGivesDefaultsAndWritesNothing) {
  auto store = ConfigStore::load(settings());
  ASSERT_TRUE(store);
  EXPECT_EQ(store->snapshot().config_version, 1u);
  EXPECT_FALSE(std::filesystem::exists(settings()));
}

TEST_F(ConfigStoreTest, DefaultRecordIsWrittenInTheFixedLayout) {
  auto store = ConfigStore::load(settings());
  ASSERT_TRUE(store->update([](QuillbeaconConfig&) {}));
  EXPECT_EQ(read_file(settings()), kDefaultFile);
}

TEST_F(ConfigStoreTest, BlankFilesGiveDefaults) {
  for (std::string_view blank : {"", " \t\r\n  ", "\xE2\x80\x83\n\xC2\xA0"}) {
    auto store = load_text(blank);
    ASSERT_TRUE(store) << store.error().message();
    QuillbeaconConfig defaults;
    defaults.config_version = 1;
    EXPECT_EQ(store->snapshot(), defaults);
  }
}

TEST_F(ConfigStoreTest, UnreadableAndMalformedFilesFailWithTheirKind) {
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
    EXPECT_NE(store.error().cause().find(c.cause_has), std::string::npos) << c.text << " -> " << store.error().message();
    std::string verb = c.kind == ConfigStoreError::Kind::Read ? "read" : "parse";
    EXPECT_TRUE(store.error().message().starts_with("failed to " + verb + " config at " + settings().string() + ": "))
        << store.error().message();
  }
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
  EXPECT_EQ(failed.error().path(), settings());
  EXPECT_EQ(failed.error().cause(), "Permission denied (os error 13)");
  // Memory leads, the file follows with the next successful write.
  EXPECT_EQ(store->read([](const QuillbeaconConfig& c) { return c.app_mode; }), "enhancer");
  EXPECT_NE(read_file(settings()).find("\"app_mode\": \"browse\""), std::string::npos);
}

TEST_F(ConfigStoreTest, FailedVaultPathSaveKeepsTheRecordAndTheFile) {
  auto store = ConfigStore::load(settings());
  ASSERT_TRUE(store->set_vault_path(std::filesystem::path("/vaults/current")));
  const std::string before = read_file(settings());
  std::filesystem::permissions(settings(), std::filesystem::perms::owner_read);

  auto failed = store->set_vault_path(std::filesystem::path("/vaults/next"));
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().kind(), ConfigStoreError::Kind::Write);
  EXPECT_EQ(store->get_vault_path(), std::filesystem::path("/vaults/current"));
  EXPECT_EQ(read_file(settings()), before);
}

TEST_F(ConfigStoreTest, AFolderInThePlaceOfTheFileIsNotReplaced) {
  auto store = ConfigStore::load(settings());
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
  std::filesystem::permissions(dir_ / "dotfiles" / "quillbeacon.json",
                               std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  std::filesystem::create_symlink("dotfiles/quillbeacon.json", settings());
  auto store = ConfigStore::load(settings());
  ASSERT_TRUE(store);
  ASSERT_TRUE(store->update([](QuillbeaconConfig& c) { c.app_mode = "enhancer"; }));
  EXPECT_TRUE(std::filesystem::is_symlink(settings()));
  EXPECT_NE(read_file(dir_ / "dotfiles" / "quillbeacon.json").find("\"app_mode\": \"enhancer\""),
            std::string::npos);
  EXPECT_EQ(std::filesystem::status(settings()).permissions(),
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
}

TEST_F(ConfigStoreTest, CopiesShareOneRecord) {
  auto store = ConfigStore::load(settings());
  ConfigStore copy = *store;
  ASSERT_TRUE(copy.update([](QuillbeaconConfig& c) { c.enhancer_mode = "concise"; }));
  EXPECT_EQ(store->snapshot().enhancer_mode, "concise");
}

TEST_F(ConfigStoreTest, ConcurrentUpdatesLeaveTheNewestRecordOnDisk) {
  auto store = ConfigStore::load(settings());
  std::vector<std::thread> writers;
  for (int t = 0; t < 4; ++t)
    writers.emplace_back([&, t] {
      for (int i = 0; i < 25; ++i)
        ASSERT_TRUE(store->update([&](QuillbeaconConfig& c) { c.app_mode = std::to_string(t * 100 + i); }));
    });
  for (auto& w : writers) w.join();
  auto reloaded = ConfigStore::load(settings());
  ASSERT_TRUE(reloaded);
  EXPECT_EQ(reloaded->snapshot(), store->snapshot());
}

}  // namespace
}  // namespace qb::config_store

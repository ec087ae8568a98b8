/*
 * Starts a PromptManager in a temporary home directory and checks what it stores, returns and
 * broadcasts. The fixture supplies the directory, a machine-id file and recorders for events and
 * analytics; a start reads or creates quillbeacon.json and quillbeacon.db there and sends the
 * first state. Later calls change the settings or the prompt table, and the tests compare the
 * returned values with the file and the recorded events. Since a start can write and send too,
 * tests of later events clear the recorder after starting, and tests that watch for writes take
 * the file's inode as a base.
 */
#include "app_state/prompt_manager.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <regex>

#include "support/captured_lines.h"
#include "support/recording_analytics.h"
#include "support/recording_event_sink.h"
#include "support/temp_dir.h"

namespace qb::app_state {
namespace {

using json = nlohmann::ordered_json;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// Thirty-two hexadecimal digits and a closing newline, the form the operating system's own
// machine-id file has.
constexpr std::string_view kMachineId = "0123456789abcdef0123456789abcdef\n";
// HMAC-SHA256 of the machine id's bytes keyed by "com.korvane.quillbeacon",
// first 16 bytes with the version-4 and variant bits set.
constexpr std::string_view kDerivedId = "739dd120-c8f6-45d5-a0a1-b86e6192ec36";

bool is_v4_uuid(const std::string& text) {
  // The third group starts with the version digit 4, and the fourth with 8, 9, a or b, the four
  // digits whose top two bits are the variant's 10. In kDerivedId these groups are 45d5 and a0a1.
  return std::regex_match(text, std::regex("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}"));
}

// Gives one answer for both directories. The answer may be an error, which lets a test play a
// system where no directory can be resolved.
class FixedPaths : public paths::PathResolver {
 public:
  explicit FixedPaths(std::expected<std::filesystem::path, std::string> dir) : dir_(std::move(dir)) {}
  std::expected<std::filesystem::path, std::string> app_config_dir() const override { return dir_; }
  std::expected<std::filesystem::path, std::string> resource_dir() const override { return dir_; }

 private:
  std::expected<std::filesystem::path, std::string> dir_;
};

class PromptManagerTest : public ::testing::Test {
 protected:
  // Nested, so that a first start has to create the parents too.
  std::filesystem::path config_dir() const { return home_ / "config" / "com.korvane.quillbeacon"; }
  std::filesystem::path settings() const { return config_dir() / "quillbeacon.json"; }

  std::expected<PromptManager, PromptError> start(std::expected<std::filesystem::path, std::string> dir) {
    // Both objects end with this call, so initialize has to take what it needs from them before it
    // returns.
    FixedPaths paths(std::move(dir));
    MachineIdFile machine(home_ / "machine-id");
    return PromptManager::initialize({.paths = paths,
                                      .events = events_,
                                      .runtime = runtime_,
                                      .machine = machine,
                                      .make_analytics = factory_.factory(),
                                      .analytics_token = "token-0123"});
  }
  PromptManager start() {
    auto manager = start(config_dir());
    if (!manager) ADD_FAILURE() << manager.error().message();
    return std::move(*manager);
  }

  void write_settings(std::string_view text) { test::write_file(settings(), text); }
  json settings_json() const { return json::parse(test::read_file(settings())); }
  // Changes when the settings file is replaced.
  ino_t settings_inode() const {
    struct stat info {};
    // A missing file gives 0, so one that appears later also counts as changed.
    return ::stat(settings().c_str(), &info) == 0 ? info.st_ino : 0;
  }

  // Declared first and so destroyed last: the directory outlasts the runtime and the recorders.
  test::TempDir home_;
  runtime::Runtime runtime_{2};
  std::shared_ptr<test::RecordingEventSink> events_ = std::make_shared<test::RecordingEventSink>();
  std::shared_ptr<test::RecordingAnalytics> analytics_ = std::make_shared<test::RecordingAnalytics>();
  // Built from analytics_, which therefore has to be declared above it.
  test::RecordingAnalyticsFactory factory_{analytics_};
};

TEST_F(PromptManagerTest, FirstStartSavesTheDerivedIdOnceAndLaterStartsKeepIt) {
  test::write_file(home_ / "machine-id", kMachineId);
  auto first = start();
  EXPECT_EQ(first.get_device_id(), kDerivedId);
  EXPECT_EQ(first.get_distinct_id(), kDerivedId);
  EXPECT_EQ(settings_json()["device_id"], kDerivedId);
  EXPECT_EQ(settings_json()["config_version"], 1);
  EXPECT_EQ(analytics_->device_id(), kDerivedId);
  EXPECT_EQ(analytics_->os(), "linux");
  EXPECT_THAT(factory_.tokens(), ElementsAre("token-0123"));

  // The inode catches a write that puts back the same text, which comparing the text alone would
  // miss.
  ino_t written = settings_inode();
  std::string text = test::read_file(settings());
  // A changed machine id no longer matters once an id is stored.
  test::write_file(home_ / "machine-id", "ffffffffffffffffffffffffffffffff");
  auto second = start();
  EXPECT_EQ(second.get_device_id(), kDerivedId);
  EXPECT_EQ(settings_inode(), written);
  EXPECT_EQ(test::read_file(settings()), text);
}

TEST_F(PromptManagerTest, WithoutAUsableMachineIdARandomIdIsChosenOnce) {
  struct Case {
    std::string_view name;
    std::optional<std::string_view> machine_id;  // none: no file
  } cases[] = {
      {"missing", std::nullopt},
      {"empty", ""},
      {"uninitialized", "uninitialized\n"},
      {"too short", "0123456789abcdef"},
      {"not hexadecimal", "0123456789abcdef0123456789abcdeg"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Without this the id stored by the case before would be read back, and this case's machine-id
    // file would not matter.
    std::filesystem::remove_all(home_.path() / "config");
    std::filesystem::remove(home_ / "machine-id");
    if (c.machine_id) test::write_file(home_ / "machine-id", *c.machine_id);

    std::string id = start().get_device_id();
    EXPECT_TRUE(is_v4_uuid(id)) << id;
    EXPECT_EQ(settings_json()["device_id"], id);
    ino_t written = settings_inode();
    // A second random draw would give another id, so equality shows that this one came from the
    // file.
    EXPECT_EQ(start().get_device_id(), id);
    EXPECT_EQ(settings_inode(), written);
  }
}

TEST_F(PromptManagerTest, StoredDeviceIdIsUsedUnchangedAndNothingIsWritten) {
  test::write_file(home_ / "machine-id", kMachineId);
  // An empty string counts as a stored id too and is not replaced by one derived from the machine
  // id.
  for (std::string_view stored : {"", "custom id"}) {
    SCOPED_TRACE(stored);
    std::string text = "{\"device_id\": " + json(stored).dump() + ", \"unknown\": true}";
    write_settings(text);
    ino_t before = settings_inode();
    auto manager = start();
    EXPECT_EQ(manager.get_device_id(), stored);
    EXPECT_EQ(manager.get_distinct_id(), stored);
    EXPECT_EQ(analytics_->device_id(), stored);
    EXPECT_EQ(settings_inode(), before);
    EXPECT_EQ(test::read_file(settings()), text);
  }
}

TEST_F(PromptManagerTest, StartSendsTheFirstStateBeforeReturning) {
  auto manager = start();
  auto sent = events_->events();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].name, "prompts://updated");
  EXPECT_EQ(sent[0].payload.dump(), R"({"prompts":[],"global_shortcut":null})");
  EXPECT_TRUE(std::filesystem::exists(config_dir() / "quillbeacon.db"));
  EXPECT_FALSE(manager.is_shortcut_recording());
}

TEST_F(PromptManagerTest, NoStoredShortcutStaysNullAndIsNeverWritten) {
  // With a device id stored, the start has no new one to save, and the inode taken after it is the
  // base for the calls below.
  write_settings(R"({"device_id": "id"})");
  auto manager = start();
  ino_t before = settings_inode();
  EXPECT_EQ(manager.get_global_shortcut(), std::nullopt);
  EXPECT_EQ(manager.state().global_shortcut, std::nullopt);
  EXPECT_EQ(json(manager.state())["global_shortcut"], nullptr);
  manager.emit_state();
  EXPECT_EQ(settings_inode(), before);

  ASSERT_TRUE(manager.save_window_size("DP-1", 720, 680));
  // Reading a missing key of a mutable json value gives null, so this holds whether the shortcut
  // is left out or written as null.
  EXPECT_EQ(settings_json()["global_shortcut"], nullptr);
}

TEST_F(PromptManagerTest, SetShortcutKeepsTheTextSavesAndBroadcasts) {
  write_settings(R"({"device_id": "id", "vault_path": "/vault", "app_mode": "enhancer", "extra": [1]})");
  auto manager = start();
  events_->clear();

  // The spaces at both ends have to survive: the text is neither trimmed nor put into a standard
  // form.
  auto state = manager.set_global_shortcut(" Alt+Super+K ");
  ASSERT_TRUE(state) << state.error().message();
  EXPECT_EQ(state->global_shortcut, " Alt+Super+K ");
  EXPECT_EQ(manager.get_global_shortcut(), " Alt+Super+K ");
  EXPECT_THAT(events_->payloads("prompts://updated"), ElementsAre(json(*state)));

  // The settings file is replaced as a whole, so the other keys, including the unknown "extra",
  // have to be carried over.
  json saved = settings_json();
  EXPECT_EQ(saved["global_shortcut"], " Alt+Super+K ");
  EXPECT_EQ(saved["device_id"], "id");
  EXPECT_EQ(saved["vault_path"], "/vault");
  EXPECT_EQ(saved["app_mode"], "enhancer");
  EXPECT_EQ(saved["extra"], json::array({1}));
}

TEST_F(PromptManagerTest, FailedSaveOfTheShortcutIsReportedWithoutAnEvent) {
  write_settings(R"({"device_id": "id"})");
  auto manager = start();
  events_->clear();
  // A read-only settings file is never replaced, so the write fails.
  std::filesystem::permissions(config_dir() / "quillbeacon.json", std::filesystem::perms::owner_read);

  auto state = manager.set_global_shortcut("Ctrl+K");
  ASSERT_FALSE(state);
  EXPECT_EQ(state.error().kind(), PromptError::Kind::Other);
  EXPECT_EQ(state.error().message(), "Unknown error: failed to write config at " +
                                         (config_dir() / "quillbeacon.json").string() +
                                         ": Permission denied (os error 13)");
  EXPECT_TRUE(events_->events().empty());
  // The new shortcut stays in memory although the file still lacks it, so the two differ after a
  // failed save.
  EXPECT_EQ(manager.state().global_shortcut, "Ctrl+K");
  EXPECT_EQ(settings_json()["global_shortcut"], nullptr);
}

TEST_F(PromptManagerTest, WindowGeometryIsKeptPerMonitorAndSavedAsPairs) {
  auto manager = start();
  ASSERT_TRUE(manager.save_window_size("DP-1", 720, 680));
  ASSERT_TRUE(manager.save_window_position("DP-1", -1280, 40));
  // The last position is kept apart from the monitors' own, so this call sets it to [10,20] while
  // DP-1 keeps [-1280,40].
  ASSERT_TRUE(manager.save_window_position("1920x1080@0,0", 10, 20));

  EXPECT_EQ(manager.saved_window_size("DP-1"), (config_store::WindowSize{720, 680}));
  EXPECT_EQ(manager.saved_window_position("DP-1"), (config_store::WindowPosition{-1280, 40}));
  EXPECT_EQ(manager.saved_window_size("1920x1080@0,0"), std::nullopt);
  EXPECT_EQ(manager.saved_window_position("dp-1"), std::nullopt);

  json saved = settings_json();
  EXPECT_EQ(saved["window_sizes"].dump(), R"({"DP-1":[720,680]})");
  EXPECT_EQ(saved["last_window_size"].dump(), "[720,680]");
  // The keys come out in byte order, not in the order of the calls: 1920x1080@0,0 sorts before
  // DP-1.
  EXPECT_EQ(saved["window_positions"].dump(), R"({"1920x1080@0,0":[10,20],"DP-1":[-1280,40]})");
  EXPECT_EQ(saved["last_window_position"].dump(), "[10,20]");

  // The next start reads them back.
  auto again = start();
  EXPECT_EQ(again.saved_window_position("DP-1"), (config_store::WindowPosition{-1280, 40}));
}

TEST_F(PromptManagerTest, LegacyChangesAreBroadcastAndFailuresAreNot) {
  auto manager = start();
  events_->clear();
  auto created = manager.create_prompt("Title", "Body");
  ASSERT_TRUE(created);
  auto toggled = manager.toggle_favorite(created->id);
  ASSERT_TRUE(toggled);
  auto updated = manager.update_prompt(created->id, "New", "Text");
  auto used = manager.increment_usage(created->id);
  ASSERT_TRUE(updated && used);
  EXPECT_EQ(used->usage_count, 1);
  EXPECT_EQ(used->title, "New");
  // The last broadcast has the prompt as increment_usage returned it, with the title from the
  // update before it.
  EXPECT_EQ(events_->payloads("prompts://updated").back()["prompts"], json::array({json(*used)}));
  ASSERT_TRUE(manager.delete_prompt(created->id));
  EXPECT_EQ(events_->payloads("prompts://updated").back()["prompts"], json::array());
  // One event each for create, toggle, update, use and delete.
  EXPECT_EQ(events_->events().size(), 5u);

  events_->clear();
  auto missing = manager.toggle_favorite(created->id);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().kind(), PromptError::Kind::Database);
  EXPECT_EQ(missing.error().message(), "Database error: Query returned no rows");
  EXPECT_TRUE(events_->events().empty());
}

TEST_F(PromptManagerTest, UnreadablePromptTableGivesAnEmptyListAndALine) {
  auto manager = start();
  ASSERT_TRUE(manager.create_prompt("Damaged", ""));
  ASSERT_TRUE(manager.set_global_shortcut("Ctrl+K"));
  auto raw = sql::Connection::open(config_dir() / "quillbeacon.db");
  // SQLite stores the text as it is, since it cannot be turned into a number; the manager then
  // fails on reading the column.
  ASSERT_TRUE(raw->execute_batch("UPDATE prompts SET usage_count = 'x'"));

  test::CapturedLines lines;
  PromptState state = manager.state();
  // The failure costs just the prompts: the rest of the state is still given, and the cause goes
  // to the error output.
  EXPECT_TRUE(state.prompts.empty());
  EXPECT_EQ(state.global_shortcut, "Ctrl+K");
  EXPECT_THAT(lines.err(),
              ElementsAre("Failed to list prompts: Invalid column type Text at index: 4, name: usage_count"));
}

TEST_F(PromptManagerTest, StartFailuresNameTheirCause) {
  // Creating a directory below a plain file fails with ENOTDIR, error 20.
  test::write_file(home_ / "a-file", "");
  test::write_file(home_ / "bad-json" / "quillbeacon.json", "{");
  test::write_file(home_ / "bad-db" / "quillbeacon.db", std::string(4096, 'x'));
  // An object without a device id makes the start save one, which the read-only file then
  // prevents.
  test::write_file(home_ / "read-only-settings" / "quillbeacon.json", "{}");
  std::filesystem::permissions(home_ / "read-only-settings" / "quillbeacon.json", std::filesystem::perms::owner_read);
  struct Case {
    std::string_view name;
    std::expected<std::filesystem::path, std::string> dir;
    PromptError::Kind kind;
    std::string message_start;
  } cases[] = {
      {"unresolvable", std::unexpected("no home"), PromptError::Kind::Other,
       "Unknown error: Unable to resolve config directory: no home"},
      {"cannot create", home_ / "a-file" / "config", PromptError::Kind::Io,
       "I/O error: Not a directory (os error 20)"},
      {"unparsable settings", home_ / "bad-json", PromptError::Kind::Other,
       "Unknown error: failed to parse config at " + (home_ / "bad-json" / "quillbeacon.json").string()},
      {"not a database", home_ / "bad-db", PromptError::Kind::Database, "Database error: file is not a database"},
      {"device id not saved", home_ / "read-only-settings", PromptError::Kind::Other,
       "Unknown error: failed to write config at "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto manager = start(c.dir);
    ASSERT_FALSE(manager);
    EXPECT_EQ(manager.error().kind(), c.kind);
    // Only the start is compared, because what follows depends on the parser or on the temporary
    // path.
    EXPECT_THAT(manager.error().message(), StartsWith(c.message_start));
  }
  // The recorder was not cleared between the cases, so this covers the five starts together: none
  // may send a state before it fails.
  EXPECT_TRUE(events_->events().empty());
}

}  // namespace
}  // namespace qb::app_state

// The settings, migration, shortcut, legacy prompt and analytics commands,
// called through the dispatcher on a headless backend.
#include <gtest/gtest.h>

#include "analytics/mixpanel_client.h"
#include "commands/app_fixture.h"
#include "support/captured_lines.h"
#include "support/loopback_http.h"

namespace qb::test {
namespace {

// GoogleTest makes a new fixture object for each test, so every test starts with an empty home
// folder, its own settings file and no recorded events.
class CommandsTest : public AppFixture {
 protected:
  void SetUp() override { start(); }
  std::string settings_text() const { return read_file(config_dir() / "quillbeacon.json"); }
  // A success becomes a marker text, because reading error() of an expected that holds a value is
  // undefined; the comparison then fails with a readable difference.
  Json error_of(const Answer& answer) { return answer ? Json("<success>") : answer.error(); }
};

// A mode is stored as given, without a check against known names: both the empty string and
// "anything" read back unchanged. The defaults "search" and "clarity" stand in while nothing is
// stored, and an empty stored mode does not bring the default back.
TEST_F(CommandsTest, ModesDefaultStoreAndReadBack) {
  EXPECT_EQ(call("get_app_mode"), Answer(Json("search")));
  EXPECT_EQ(call("getEnhancerMode", {{"ignored", 1}}), Answer(Json("clarity")));
  EXPECT_EQ(settings_text().find("\"app_mode\": \"search\""), std::string::npos);  // reading stores nothing

  EXPECT_EQ(call("set_app_mode", {{"mode", "enhancer"}}), Answer(nullptr));
  EXPECT_EQ(call("get_app_mode"), Answer(Json("enhancer")));
  EXPECT_EQ(call("set_app_mode", {{"mode", ""}}), Answer(nullptr));
  EXPECT_EQ(call("get_app_mode"), Answer(Json("")));
  EXPECT_EQ(call("setEnhancerMode", {{"mode", "anything"}}), Answer(nullptr));
  EXPECT_EQ(call("getEnhancerMode"), Answer(Json("anything")));

  std::string before = settings_text();
  // The argument's type is checked before anything is written, so the settings file stays the same
  // to the byte.
  EXPECT_EQ(error_of(call("set_app_mode", {{"mode", 5}})),
            Json("invalid args `mode` for command `set_app_mode`: invalid type: integer `5`, expected a string"));
  EXPECT_EQ(settings_text(), before);
}

TEST_F(CommandsTest, ModeWriteFailureRepliesTheStoreText) {
  // With only the read bit left, opening the file for writing fails with error 13. This needs an
  // ordinary user, since root is not held back by file modes.
  std::filesystem::permissions(config_dir() / "quillbeacon.json", std::filesystem::perms::owner_read);
  auto answer = call("set_app_mode", {{"mode", "enhancer"}});
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error(), "failed to write config at " + (config_dir() / "quillbeacon.json").string() +
                                ": Permission denied (os error 13)");
  // The refused mode is not the one in use.
  EXPECT_EQ(call("get_app_mode"), Answer(Json("search")));
}

TEST_F(CommandsTest, ChangelogFromTheResourceFolder) {
  const Json kNotFound = "CHANGELOG.md not found in bundled resources or project root";
  EXPECT_EQ(error_of(call("read_changelog")), kNotFound);  // no resource folder
  shell_->set_resource_dir(home_ / "resources");
  // The folder is now set but holds no changelog yet, which gives the same answer as having no
  // folder.
  EXPECT_EQ(error_of(call("read_changelog")), kNotFound);
  write_file(home_ / "resources/CHANGELOG.md", "# Changes\n\n- first\n");
  EXPECT_EQ(call("read_changelog"), Answer(Json("# Changes\n\n- first\n")));
  // The byte FF can't occur in UTF-8. The space after it matters: a hex escape takes in every hex
  // digit that follows, and the b of "byte" is one.
  write_file(home_ / "resources/CHANGELOG.md", "bad \xFF byte");
  EXPECT_EQ(error_of(call("read_changelog")),
            Json("Failed to read CHANGELOG.md: stream did not contain valid UTF-8"));
}

// Follows the status through a full round: Required with one legacy prompt, CompletedCanCleanup
// once it is a file in the vault, and Required again after the rollback. The ~ in the path stands
// for HOME, which the fixture has pointed at home_, so the results are looked for there.
TEST_F(CommandsTest, MigrationIntoAVaultUnderHomeAndBack) {
  ASSERT_TRUE(call("create_prompt", {{"title", "Write a haiku"}, {"body", "About autumn."}}));
  EXPECT_EQ(call("get_legacy_prompt_count"), Answer(Json(1)));
  EXPECT_EQ(call("detect_migration_status"), Answer(Json("Required")));

  auto stats = call("migrate_from_database", {{"vaultPath", "~/Prompts"}});
  ASSERT_TRUE(stats) << stats.error();
  EXPECT_EQ(*stats, (Json{{"success_count", 1}, {"failed_count", 0}, {"failed_prompts", Json::array()}}));
  EXPECT_TRUE(std::filesystem::exists(home_ / "Prompts/Write a haiku.md"));
  EXPECT_EQ(call("detect_migration_status"), Answer(Json("CompletedCanCleanup")));

  // A note that did not come from the migration: even with cleanVault the rollback removes just
  // the migrated file and leaves this one.
  write_file(home_ / "Prompts/Notes.md", "mine");
  EXPECT_EQ(call("rollback_migration", {{"vaultPath", "~/Prompts"}, {"cleanVault", true}}), Answer(nullptr));
  EXPECT_FALSE(std::filesystem::exists(home_ / "Prompts/Write a haiku.md"));
  EXPECT_TRUE(std::filesystem::exists(home_ / "Prompts/Notes.md"));
  EXPECT_EQ(call("detect_migration_status"), Answer(Json("Required")));
}

// The answer is null and not 0, which tells a missing database from one without prompts. The
// second check matters because SQLite by default creates a file it is asked to open.
TEST_F(CommandsTest, LegacyCountNeverCreatesTheDatabase) {
  std::filesystem::remove(config_dir() / "quillbeacon.db");
  EXPECT_EQ(call("get_legacy_prompt_count"), Answer(nullptr));
  EXPECT_FALSE(std::filesystem::exists(config_dir() / "quillbeacon.db"));
}

TEST_F(CommandsTest, ShortcutChangesAreRegisteredStoredAndReported) {
  // Spaces and tabs alone count as empty, and the refusal comes before registration, so
  // registered_ stays empty.
  EXPECT_EQ(error_of(call("set_global_shortcut", {{"shortcut", " \t "}})), Json("Shortcut cannot be empty"));
  EXPECT_TRUE(registered_.empty());
  EXPECT_EQ(call("get_global_shortcut"), Answer(Json("Option+Command+P")));

  // The default again: stored, but nothing reported.
  auto same = call("set_global_shortcut", {{"shortcut", "Option+Command+P"}});
  ASSERT_TRUE(same) << same.error();
  EXPECT_EQ((*same)["global_shortcut"], "Option+Command+P");
  EXPECT_TRUE(analytics_->events().empty());

  auto changed = call("set_global_shortcut", {{"shortcut", " Control+Shift+K "}});
  ASSERT_TRUE(changed) << changed.error();
  // Blanks are ignored just for the emptiness test: the outer spaces are kept in the reply, the
  // settings file and the published state.
  EXPECT_EQ((*changed)["global_shortcut"], " Control+Shift+K ");
  // The report may arrive after the reply, so the test waits for it before looking at the list.
  const auto events = analytics_->events_once_done(1);
  ASSERT_EQ(events.size(), 1u);
  auto event = events[0];
  EXPECT_EQ(event.name, "Global Shortcut Changed");
  EXPECT_EQ((*event.properties)["old_shortcut"], "Option+Command+P");
  EXPECT_EQ((*event.properties)["is_default_shortcut"], true);
  EXPECT_NE(settings_text().find("\"global_shortcut\": \" Control+Shift+K \""), std::string::npos);
  EXPECT_EQ(events_->payloads("prompts://updated").back()["global_shortcut"], " Control+Shift+K ");
}

TEST_F(CommandsTest, ShortcutThatCannotBeGrabbedIsRefusedAndThePreviousRestored) {
  refuse_shortcut_ = "Alt+F4";
  auto answer = call("set_global_shortcut", {{"shortcut", "Alt+F4"}});
  EXPECT_EQ(error_of(answer), Json("Failed to register shortcut: the keys are taken"));
  // The fixture notes each request before it refuses one, so the failed Alt+F4 comes first,
  // followed by the previous shortcut being registered again.
  EXPECT_EQ(registered_, (std::vector<std::string>{"Alt+F4", "Option+Command+P"}));
  EXPECT_EQ(call("get_global_shortcut"), Answer(Json("Option+Command+P")));
  EXPECT_TRUE(analytics_->events().empty());
}

TEST_F(CommandsTest, RecordingFlagIsHeldInMemoryOnly) {
  EXPECT_EQ(call("set_shortcut_recording_state", {{"recording", true}}), Answer(nullptr));
  EXPECT_TRUE(manager_->is_shortcut_recording());
  // A text is not converted to a boolean; the call fails.
  EXPECT_FALSE(call("set_shortcut_recording_state", {{"recording", "yes"}}));
  EXPECT_EQ(call("set_shortcut_recording_state", {{"recording", false}}), Answer(nullptr));
  EXPECT_FALSE(manager_->is_shortcut_recording());
  // The state shows what is stored, and no shortcut has been stored here, hence null.
  // get_global_shortcut would answer with the default instead.
  EXPECT_EQ(call("get_prompt_state"), Answer(Json{{"prompts", Json::array()}, {"global_shortcut", nullptr}}));
}

// Walks one prompt through its life and checks the numbers in its reports. The count given to
// events_once_done is the running total, so it goes up by one with each command and back() is the
// report of the latest.
TEST_F(CommandsTest, LegacyPromptCommandsReportTheirEvents) {
  auto first = call("create_prompt", {{"title", "Caf\xC3\xA9"}, {"body", ""}});
  ASSERT_TRUE(first) << first.error();
  std::string id = (*first)["id"];
  auto created = analytics_->events_once_done(1).back();
  EXPECT_EQ(created.name, "Prompt Created");
  // Lengths are counted in UTF-8 bytes: the title has four characters, but its last one takes two
  // bytes, which makes 5.
  EXPECT_EQ((*created.properties)["title_length"], 5);
  EXPECT_EQ((*created.properties)["total_prompt_count"], 1);
  EXPECT_EQ((*created.properties)["is_first_prompt"], true);

  EXPECT_EQ((*call("toggle_favorite", {{"id", id}}))["is_favorite"], true);
  EXPECT_EQ(analytics_->events_once_done(2).back().name, "Prompt Favorited");
  EXPECT_EQ((*call("toggle_favorite", {{"id", id}}))["is_favorite"], false);
  EXPECT_EQ(analytics_->events_once_done(3).back().name, "Prompt Unfavorited");

  auto updated = call("update_prompt", {{"id", id}, {"title", "Tea"}, {"body", "hot"}});
  ASSERT_TRUE(updated);
  auto update_event = *analytics_->events_once_done(4).back().properties;
  EXPECT_EQ(update_event["title_changed"], true);
  // From 5 bytes to the 3 of "Tea" gives -2, and the body grows from 0 to the 3 of "hot".
  EXPECT_EQ(update_event["title_length_delta"], -2);
  EXPECT_EQ(update_event["body_length_delta"], 3);

  EXPECT_EQ((*call("increment_usage", {{"id", id}}))["usage_count"], 1);
  // A command reports after its reply: the next call waits for the report.
  EXPECT_EQ(analytics_->events_once_done(5).back().name, "Prompt Used");
  EXPECT_EQ(call("delete_prompt", {{"id", id}}), Answer(nullptr));
  EXPECT_EQ((*analytics_->events_once_done(6).back().properties)["total_prompt_count"], 0);
}

// Each change is reported once, and only once it has happened: the observer
// reads the state at the moment the report is sent.
TEST_F(CommandsTest, EachReportIsSentOnceAfterItsChange) {
  std::vector<std::string> seen;
  // The observer holds references to locals of this test, so each report must be awaited before
  // the test ends; a late one would write to a destroyed vector.
  analytics_->on_track([&](const RecordingAnalytics::Event& event) {
    // This event is about no prompt, so it is handled before prompt_id is read. The last
    // registered shortcut shows that registration came before the report.
    if (event.name == "Global Shortcut Changed") {
      seen.push_back(event.name + " registered " + registered_.back());
      return;
    }
    // Reads the database and not the event, so a report sent too early would show the old values.
    // After a deletion the lookup fails and the text ends in "gone".
    auto prompt = manager_->database().get_prompt((*event.properties)["prompt_id"].get<std::string>());
    seen.push_back(event.name + (prompt ? " favorite " + std::to_string(prompt->is_favorite) + " used " +
                                             std::to_string(prompt->usage_count) + " title " + prompt->title
                                        : " gone"));
  });

  auto created = call("create_prompt", {{"title", "Tea"}, {"body", "hot"}});
  ASSERT_TRUE(created) << created.error();
  size_t reports = 1;
  analytics_->events_once_done(reports);
  const Json id = {{"id", (*created)["id"]}};
  struct Step {
    const char* command;
    Json args;
  };
  // The steps build on each other: the favourite and the use must still show after the title
  // changes, and the deletion comes after the steps that need the prompt.
  for (const Step& step : std::vector<Step>{
           {"toggle_favorite", id},
           {"increment_usage", id},
           {"update_prompt", {{"id", (*created)["id"]}, {"title", "Green tea"}, {"body", "hot"}}},
           {"delete_prompt", id},
           {"set_global_shortcut", {{"shortcut", "Control+Shift+K"}}},
       }) {
    ASSERT_TRUE(call(step.command, step.args)) << step.command;
    // A command reports after its reply: the next change waits for this report.
    analytics_->events_once_done(++reports);
  }

  EXPECT_EQ(seen, (std::vector<std::string>{
                      "Prompt Created favorite 0 used 0 title Tea",
                      "Prompt Favorited favorite 1 used 0 title Tea",
                      "Prompt Used favorite 1 used 1 title Tea",
                      "Prompt Updated favorite 1 used 1 title Green tea",
                      "Prompt Deleted gone",
                      "Global Shortcut Changed registered Control+Shift+K",
                  }));
  // One creation and five steps make six; a report sent twice would raise the count.
  EXPECT_EQ(analytics_->events().size(), 6u);
}

TEST_F(CommandsTest, UnknownLegacyIdChangesNothing) {
  // Compared with the count before the calls, so that updates published earlier don't matter.
  size_t updates = events_->payloads("prompts://updated").size();
  for (const char* command : {"delete_prompt", "toggle_favorite", "increment_usage"})
    EXPECT_EQ(error_of(call(command, {{"id", "missing"}})), Json("Database error: Query returned no rows")) << command;
  EXPECT_EQ(error_of(call("update_prompt", {{"id", "missing"}, {"title", ""}, {"body", ""}})),
            Json("Database error: Query returned no rows"));
  EXPECT_EQ(events_->payloads("prompts://updated").size(), updates);
  EXPECT_TRUE(analytics_->events().empty());
}

// The command succeeds although its report fails. The failed creation report leaves a line on the
// error output, while the favourite's report adds none, which the line count taken in between
// shows.
TEST_F(CommandsTest, FailedReportNeverFailsTheCommand) {
  CapturedLines lines;
  analytics_->fail_tracks_with(analytics::AnalyticsError::request("connection refused"));
  auto created = call("create_prompt", {{"title", "t"}, {"body", "b"}});
  ASSERT_TRUE(created);
  // The line is written when the report ends, which can be after the reply, so the output is read
  // after this wait.
  analytics_->events_once_done(1);
  EXPECT_EQ(lines.err().back(), "[Analytics] Failed to track 'Prompt Created': Mixpanel request error: connection refused");
  size_t lines_before = lines.err().size();
  EXPECT_TRUE(call("toggle_favorite", {{"id", (*created)["id"]}}));
  analytics_->events_once_done(2);
  EXPECT_EQ(lines.err().size(), lines_before);
}

// The real analytics client against a service that keeps every report waiting.
class SlowAnalyticsTest : public AppFixture {
 protected:
  void SetUp() override {
    // The 60 seconds are longer than the 20 that call() waits, so a command that held back its
    // reply until its report was done would fail the test.
    service_.script({{429, "", {{"Retry-After", "3"}}, std::chrono::seconds(60)}});
    // Runs within start(), when the constructor has already made the HTTP client and the runtime
    // it passes on. The endpoint is turned to plain HTTP on the loopback server.
    start([this](const std::string& token) -> std::shared_ptr<analytics::AnalyticsClient> {
      analytics::AnalyticsEndpoint endpoint;
      endpoint.protocol = "http";
      endpoint.host = service_.host();
      return analytics::MixpanelClient::create(token, endpoint, http_, runtime_);
    });
  }
  LoopbackHttpServer service_;
};

TEST_F(SlowAnalyticsTest, CommandsReplyAndSaveBeforeTheirReportIsDone) {
  auto shortcut = call("set_global_shortcut", {{"shortcut", "Control+Shift+K"}});
  ASSERT_TRUE(shortcut) << shortcut.error();
  // Read straight after the reply, without a wait: the shortcut must be on disk by the time the
  // command answers.
  EXPECT_NE(read_file(config_dir() / "quillbeacon.json").find("\"global_shortcut\": \"Control+Shift+K\""),
            std::string::npos);

  auto created = call("create_prompt", {{"title", "Tea"}, {"body", "hot"}});
  ASSERT_TRUE(created) << created.error();
  const Json id = {{"id", (*created)["id"]}};
  // Deletion comes last because the other three need the prompt. With the shortcut and the
  // creation before them, these four make the six requests awaited at the end.
  const std::pair<const char*, Json> later_calls[] = {
      {"update_prompt", {{"id", (*created)["id"]}, {"title", "Tea"}, {"body", "green"}}},
      {"toggle_favorite", id},
      {"increment_usage", id},
      {"delete_prompt", id},
  };
  for (const auto& [command, args] : later_calls) EXPECT_TRUE(call(command, args)) << command;
  // Every report still went out.
  EXPECT_TRUE(service_.wait_for_requests(6));
}

// Here the report is the command itself, so the reply comes after it: the events are read without
// a wait, and a failed report becomes the command's error. Properties may be left out or null, but
// the event name is required.
TEST_F(CommandsTest, TrackEventFromThePage) {
  EXPECT_EQ(call("track_event", {{"eventName", "Prompt Copied"}, {"properties", {{"source", "search"}}}}),
            Answer(nullptr));
  EXPECT_EQ(call("track_event", {{"eventName", "Opened"}}), Answer(nullptr));
  EXPECT_EQ(call("track_event", {{"eventName", "Opened"}, {"properties", nullptr}}), Answer(nullptr));
  ASSERT_EQ(analytics_->events().size(), 3u);
  EXPECT_EQ((*analytics_->events()[0].properties)["source"], "search");
  // The page gives no identity; the event carries the id the manager holds.
  EXPECT_EQ(analytics_->events()[0].distinct_id, manager_->get_distinct_id());
  EXPECT_EQ(error_of(call("track_event", {{"properties", Json::object()}})),
            Json("invalid args `eventName` for command `track_event`: command track_event missing required key "
                 "eventName"));
  analytics_->fail_tracks_with(analytics::AnalyticsError::request("timed out"));
  EXPECT_EQ(error_of(call("track_event", {{"eventName", "E"}, {"properties", Json::object()}})),
            Json("Mixpanel request error: timed out"));
}

}  // namespace
}  // namespace qb::test

/*
 * Runs the functions that report backend actions as analytics events against a recording client,
 * then compares what was recorded. Each test gets a fresh fixture with captured output lines, a
 * clock fixed at kNow and a RecordingAnalytics that collects the events. The largest test drives a
 * table of senders through one loop. The others cover age rounding, the shortcut that did not
 * change, the failure lines and the launch event.
 */
#include "analytics/backend_events.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>

#include "support/captured_lines.h"
#include "support/recording_analytics.h"

namespace qb::test {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using Json = nlohmann::ordered_json;

// In seconds, the unit kDay uses, so creation times can be written as kNow minus a number of days.
constexpr int64_t kNow = 1'700'000'000;
constexpr int64_t kDay = 86400;

class BackendEventsTest : public ::testing::Test {
 protected:
  CapturedLines lines_;
  // The tests do not refer to this member, but the expected ages hold only while it keeps the time
  // at kNow.
  FixedClock clock_{kNow};
  RecordingAnalytics analytics_;
};

// Lengths are counted in bytes: "Titlé" has five characters but gives 6, because é takes two bytes
// in UTF-8. The count passed in is the one before the action, so creating turns 0 into 1 and 4
// into 5, while deleting turns 4 into 3.
TEST_F(BackendEventsTest, EachSenderReportsItsEventWithItsProperties) {
  // Created 3.5 days before kNow, so the expected age of 3 also shows that the half day is
  // dropped.
  const analytics::PromptFacts facts{"id-1", true, 7, kNow - 3 * kDay - kDay / 2};
  struct Case {
    std::function<void(analytics::AnalyticsClient&)> sender;
    std::string event;
    // ordered_json keeps its keys in insertion order and compares them in that order, so list the
    // expected keys in the order the sender writes them.
    Json properties;
  };
  const Case cases[] = {
      {[](analytics::AnalyticsClient& a) { analytics::report_prompt_created(a, "dev", "id-1", "Titlé", "body", 0); },
       "Prompt Created",
       Json{{"prompt_id", "id-1"},
            {"title_length", 6},
            {"body_length", 4},
            {"source", "manual"},
            {"total_prompt_count", 1},
            {"is_first_prompt", true}}},
      {[](analytics::AnalyticsClient& a) { analytics::report_prompt_created(a, "dev", "id-2", "", "", 4); },
       "Prompt Created",
       Json{{"prompt_id", "id-2"},
            {"title_length", 0},
            {"body_length", 0},
            {"source", "manual"},
            {"total_prompt_count", 5},
            {"is_first_prompt", false}}},
      {[&](analytics::AnalyticsClient& a) { analytics::report_prompt_deleted(a, "dev", facts, 4); }, "Prompt Deleted",
       Json{{"prompt_id", "id-1"},
            {"was_favorite", true},
            {"usage_count", 7},
            {"prompt_age_days", 3},
            {"total_prompt_count", 3}}},
      {[&](analytics::AnalyticsClient& a) { analytics::report_favorite_toggled(a, "dev", facts); }, "Prompt Favorited",
       Json{{"prompt_id", "id-1"}, {"new_status", true}, {"usage_count", 7}, {"prompt_age_days", 3}}},
      {[&](analytics::AnalyticsClient& a) {
         // Works on a copy because the other senders capture the same facts by reference and
         // expect is_favorite to stay true.
         analytics::PromptFacts cleared = facts;
         cleared.is_favorite = false;
         analytics::report_favorite_toggled(a, "dev", cleared);
       },
       "Prompt Unfavorited",
       Json{{"prompt_id", "id-1"}, {"new_status", false}, {"usage_count", 7}, {"prompt_age_days", 3}}},
      {[&](analytics::AnalyticsClient& a) { analytics::report_prompt_used(a, "dev", facts); }, "Prompt Used",
       Json{{"prompt_id", "id-1"}, {"usage_count", 7}, {"is_favorite", true}, {"prompt_age_days", 3}}},
      {[&](analytics::AnalyticsClient& a) {
         // The deltas are new length minus old: "New" has 3 bytes and "Old title" has 9, which
         // gives -6. The equal bodies give 0 and an unset body_changed.
         analytics::report_prompt_updated(a, "dev", facts, "Old title", "same body", "New", "same body");
       },
       "Prompt Updated",
       Json{{"prompt_id", "id-1"},
            {"title_changed", true},
            {"body_changed", false},
            {"title_length_delta", -6},
            {"body_length_delta", 0},
            {"prompt_age_days", 3},
            {"usage_count", 7}}},
      {[](analytics::AnalyticsClient& a) {
         // With no earlier shortcut the event still names one, Option+Command+P, and sets
         // is_default_shortcut. The next case passes an earlier value and expects the flag to be
         // false.
         analytics::report_global_shortcut_changed(a, "dev", std::nullopt, "Ctrl+K");
       },
       "Global Shortcut Changed",
       Json{{"old_shortcut", "Option+Command+P"}, {"new_shortcut", "Ctrl+K"}, {"is_default_shortcut", true}}},
      {[](analytics::AnalyticsClient& a) {
         analytics::report_global_shortcut_changed(a, "dev", std::string("Ctrl+K"), "Ctrl+J");
       },
       "Global Shortcut Changed",
       Json{{"old_shortcut", "Ctrl+K"}, {"new_shortcut", "Ctrl+J"}, {"is_default_shortcut", false}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.event);
    // The recorder keeps the events of earlier cases, so each case checks that the list grew by
    // exactly one before it looks at the last entry.
    size_t before = analytics_.events().size();
    c.sender(analytics_);
    auto events = analytics_.events();
    ASSERT_EQ(events.size(), before + 1);
    EXPECT_EQ(events.back().name, c.event);
    EXPECT_EQ(events.back().distinct_id, "dev");
    EXPECT_EQ(events.back().properties, c.properties);
  }
}

TEST_F(BackendEventsTest, PromptAgeCountsWholeDaysTowardZero) {
  struct Case {
    int64_t created_at;
    int64_t days;
  };
  for (const Case c : {Case{kNow, 0}, Case{kNow - kDay + 1, 0}, Case{kNow - 10 * kDay, 10},
                       Case{kNow + kDay + kDay / 2, -1}}) {
    SCOPED_TRACE(c.created_at);
    report_prompt_used(analytics_, "dev", analytics::PromptFacts{"id", false, 1, c.created_at});
    EXPECT_EQ(analytics_.events().back().properties->at("prompt_age_days"), c.days);
  }
}

// The second call has no earlier shortcut, which counts as Option+Command+P, so setting that same
// value is no change either.
TEST_F(BackendEventsTest, AnUnchangedShortcutReportsNothing) {
  report_global_shortcut_changed(analytics_, "dev", std::string("Ctrl+K"), "Ctrl+K");
  report_global_shortcut_changed(analytics_, "dev", std::nullopt, "Option+Command+P");
  EXPECT_THAT(analytics_.events(), IsEmpty());
}

TEST_F(BackendEventsTest, OnlyCreatedAndDeletedWriteTheirFailures) {
  // Set before the first call, so each of the six reports below fails with the same error.
  analytics_.fail_tracks_with(analytics::AnalyticsError::request("server error: status 503"));
  const analytics::PromptFacts facts{"id-1", false, 0, kNow};
  report_prompt_created(analytics_, "dev", "id-1", "t", "b", 0);
  report_prompt_deleted(analytics_, "dev", facts, 1);
  report_favorite_toggled(analytics_, "dev", facts);
  report_prompt_used(analytics_, "dev", facts);
  report_prompt_updated(analytics_, "dev", facts, "a", "b", "c", "d");
  report_global_shortcut_changed(analytics_, "dev", std::nullopt, "Ctrl+K");
  // The recorder keeps an event even when its track fails. Six entries prove that the four silent
  // senders did try to report.
  EXPECT_EQ(analytics_.events().size(), 6u);
  // ElementsAre demands exactly these two lines in this order, so a line from one of the other
  // four senders would fail the test.
  EXPECT_THAT(lines_.err(),
              ElementsAre("[Analytics] Failed to track 'Prompt Created': Mixpanel request error: server error: status 503",
                          "[Analytics] Failed to track 'Prompt Deleted': Mixpanel request error: server error: status 503"));
}

TEST_F(BackendEventsTest, AppLaunchedCarriesThePlatformAndVersion) {
  // Unlike the request error above, a disabled client must leave no line, though the event still
  // reaches the recorder.
  analytics_.fail_tracks_with(analytics::AnalyticsError::disabled());
  report_app_launched(analytics_, "dev");
  ASSERT_EQ(analytics_.events().size(), 1u);
  EXPECT_EQ(analytics_.events()[0].name, "App Launched");
  // The version is a literal, so this expectation has to change together with the app version.
  EXPECT_EQ(analytics_.events()[0].properties, (Json{{"platform", "linux"}, {"app_version", "1.2.1"}}));
  EXPECT_THAT(lines_.err(), IsEmpty());
}

}  // namespace
}  // namespace qb::test

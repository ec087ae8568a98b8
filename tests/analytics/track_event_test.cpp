/*
 * Tests track_event, the layer that takes an event name and optional properties and replies with
 * JSON null or an error text. The fixture extends AnalyticsTest with one client whose device id
 * and OS are set, so requests still travel to the scripted loopback server. A helper turns the
 * callback into a return value that the tests compare with what the server received.
 */
#include "analytics/track_event.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "analytics_fixture.h"

namespace qb::test {
namespace {

using ::testing::StartsWith;
using Json = nlohmann::ordered_json;
using Reply = std::expected<Json, std::string>;

// analytics_ is initialised before the constructor body runs and after the AnalyticsTest base, so
// its initialiser can call client() and the body can already use the result.
class TrackEventTest : public AnalyticsTest {
 protected:
  TrackEventTest() {
    analytics_->set_device_id("device-1");
    analytics_->set_os("linux");
  }

  // Blocks until the callback has delivered its reply. The callback refers to the local promise,
  // so returning earlier would leave it dangling.
  Reply track_event_and_wait(std::string event, std::optional<Json> properties) {
    std::promise<Reply> reply;
    analytics::track_event(*analytics_, "device-1", std::move(event), std::move(properties),
                [&](Reply r) { reply.set_value(std::move(r)); });
    return wait_for(reply.get_future());
  }

  std::shared_ptr<analytics::MixpanelClient> analytics_ = client();
};

// Absent, null and {} must lead to the same request: exactly the seven common keys and nothing
// else.
TEST_F(TrackEventTest, AbsentNullOrEmptyPropertiesSendOnlyTheCommonOnes) {
  struct Case {
    const char* name;
    std::optional<Json> properties;
  };
  const Case cases[] = {{"absent", std::nullopt}, {"null", Json(nullptr)}, {"empty object", Json::object()}};
  server_.script({{200, "1"}});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    size_t before = server_.requests().size();
    auto reply = track_event_and_wait("Update Checked", c.properties);
    ASSERT_TRUE(reply) << reply.error();
    // Success is a reply holding JSON null, not a reply without a value.
    EXPECT_EQ(*reply, Json(nullptr));
    ASSERT_EQ(server_.requests().size(), before + 1);
    auto event = sent_event(server_.requests().back());
    EXPECT_EQ(event["event"], "Update Checked");
    std::vector<std::string> keys;
    for (const auto& [key, value] : event["properties"].items()) keys.push_back(key);
    EXPECT_THAT(keys, ::testing::UnorderedElementsAre("distinct_id", "app_version", "token", "mp_lib",
                                                      "$lib_version", "$device_id", "$os"));
  }
}

// Nested objects and booleans must keep their structure and type, while the page's distinct_id
// gives way to the device id. The made-up event name is passed on as well.
TEST_F(TrackEventTest, PagePropertiesTravelUnchangedExceptTheCommonKeys) {
  server_.script({{200, "1"}});
  auto reply = track_event_and_wait("Not In The Catalogue",
                                    Json{{"distinct_id", "page"}, {"nested", {{"a", {1, 2}}}}, {"flag", false}});
  ASSERT_TRUE(reply);
  auto properties = sent_event(server_.requests().at(0))["properties"];
  EXPECT_EQ(properties["distinct_id"], "device-1");
  EXPECT_EQ(properties["nested"], (nlohmann::json{{"a", {1, 2}}}));
  EXPECT_EQ(properties["flag"], false);
}

TEST_F(TrackEventTest, AFailedReportRepliesTheAnalyticsErrorText) {
  server_.script({{400, "invalid"}});
  auto reply = track_event_and_wait("Prompt Copied", Json::object());
  ASSERT_FALSE(reply);
  EXPECT_THAT(reply.error(), StartsWith("Mixpanel request error: "));
  // A 400 is final, so the error is replied after a single request.
  EXPECT_EQ(server_.requests().size(), 1u);
}

}  // namespace
}  // namespace qb::test

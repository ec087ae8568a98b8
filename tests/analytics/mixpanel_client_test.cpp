/*
 * Drives the real MixpanelClient over HTTP against a loopback server that plays scripted replies.
 * Most tests use the AnalyticsTest fixture: they build a client, script the server, call track,
 * which hands back the final result, and then inspect the requests received, the retry waits and
 * the captured log lines. Requests, waits and lines pile up within a test, so looping tests note
 * the sizes before each case and compare only what was added. The last test builds its own runtime
 * to measure a retry in real time.
 */
#include "analytics/mixpanel_client.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <future>
#include <regex>

#include "analytics_fixture.h"

namespace qb::test {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;
using ::testing::StartsWith;
using Json = nlohmann::ordered_json;
using Cut = ScriptedReply::Cut;

// Gives an empty string on success. Since StartsWith("") matches any text, callers that expect
// success must check has_value as well.
std::string error_text(const analytics::TrackResult& result) { return result ? "" : result.error().message(); }

// The second case passes eight properties, seven of which use common keys. Those seven are
// overwritten and only result_rank survives, so the event carries 7 + 1 = 8 properties.
TEST_F(AnalyticsTest, EveryEventCarriesTheCommonPropertiesOverTheCallersValues) {
  struct Case {
    const char* name;
    std::optional<Json> properties;
    Json expected_own;  // the caller's properties that survive
  };
  const Case cases[] = {
      {"none", std::nullopt, Json::object()},
      {"callers values for the common keys",
       Json{{"distinct_id", "page"},
            {"app_version", "0.0.1"},
            {"$device_id", "spoofed"},
            {"$os", "macos"},
            {"token", "stolen"},
            {"mp_lib", "other"},
            {"$lib_version", "9"},
            {"result_rank", 3}},
       Json{{"result_rank", 3}}},
  };
  auto analytics = client();
  // Device id and OS are sent only once they have been set. Without these two calls the count of
  // seven common properties below would not hold.
  analytics->set_device_id("device-1");
  analytics->set_os("linux");
  // One scripted reply serves both cases, because the server repeats its last reply once the
  // script runs out.
  server_.script({{200, "1"}});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    size_t before = server_.requests().size();
    EXPECT_TRUE(track(*analytics, "Prompt Copied", c.properties, "device-1"));
    auto requests = server_.requests();
    ASSERT_EQ(requests.size(), before + 1);
    auto event = sent_event(requests.back());
    EXPECT_EQ(event["event"], "Prompt Copied");
    auto properties = event["properties"];
    EXPECT_EQ(properties["distinct_id"], "device-1");
    EXPECT_EQ(properties["app_version"], "1.2.1");
    EXPECT_EQ(properties["$device_id"], "device-1");
    EXPECT_EQ(properties["$os"], "linux");
    EXPECT_EQ(properties["token"], kToken);
    // Checks the type as well as the value: operator[] yields null for a missing key, and null
    // would also differ from "other".
    EXPECT_TRUE(properties["mp_lib"].is_string() && properties["mp_lib"] != "other");
    EXPECT_TRUE(properties["$lib_version"].is_string() && properties["$lib_version"] != "9");
    // Catches properties that are neither common nor expected from the caller, which the lookups
    // above would not notice.
    EXPECT_EQ(properties.size(), 7 + c.expected_own.size());
    for (const auto& [key, value] : c.expected_own.items()) EXPECT_EQ(properties[key], value) << key;
  }
}

// A slot that was not set must leave its key out of the event altogether, not send it as null or
// as an empty string.
TEST_F(AnalyticsTest, UnsetSlotsAddNoDeviceIdOrOs) {
  auto analytics = client();
  server_.script({{200, "1"}});
  ASSERT_TRUE(track(*analytics, "Update Checked", std::nullopt));
  auto properties = sent_event(server_.requests().at(0))["properties"];
  EXPECT_FALSE(properties.contains("$device_id"));
  EXPECT_FALSE(properties.contains("$os"));
}

// The second case has a base path ending in a slash, which must not lead to a doubled slash before
// "track".
TEST_F(AnalyticsTest, SendsAPlainGetWithTheQueryInOrderAndFormEncoded) {
  struct Case {
    const char* base_path;
    const char* path;
  };
  for (const Case c : {Case{"", "/track"}, Case{"/collect/", "/collect/track"}}) {
    SCOPED_TRACE(c.base_path);
    auto where = endpoint();
    where.base_path = c.base_path;
    // The endpoint is given at creation, so each base path needs a client of its own.
    auto analytics = client(kToken, where);
    server_.script({{200, "1"}});
    size_t before = server_.requests().size();
    // Runs of "~" and "?" give "+" and "/" in Base64 whatever their offset.
    ASSERT_TRUE(track(*analytics, "Prompt Saved", Json{{"note", "~~~~~~??????"}}));
    auto request = server_.requests().at(before);

    EXPECT_EQ(request.method, "GET");
    EXPECT_EQ(request.body, "");
    EXPECT_FALSE(request.header("Authorization"));
    EXPECT_FALSE(request.header("User-Agent"));
    std::smatch match;
    // regex_match has to cover the whole target, which fixes the parameter order and rules out
    // extra ones. The character class has no "+", "/" or "=", so those Base64 characters must
    // arrive percent-encoded.
    ASSERT_TRUE(std::regex_match(request.target, match,
                                 std::regex(std::string(c.path) + R"(\?ip=1&verbose=0&data=([A-Za-z0-9%]+))")))
        << request.target;
    std::string data = match[1];
    // "%2B" is "+" and "%2F" is "/". An unescaped "+" would be read as a space by a form decoder
    // and corrupt the Base64 data.
    EXPECT_THAT(data, HasSubstr("%2B"));
    EXPECT_THAT(data, HasSubstr("%2F"));
    EXPECT_EQ(sent_event(request)["properties"]["note"], "~~~~~~??????");
  }
}

// Both reports must arrive on the same connection, so the client has to keep it open and reuse it
// after the first reply.
TEST_F(AnalyticsTest, ReportsShareOneConnection) {
  auto analytics = client();
  server_.script({{200, "1"}});
  ASSERT_TRUE(track(*analytics, "Vault Rescanned", std::nullopt));
  ASSERT_TRUE(track(*analytics, "Vault Rescanned", std::nullopt));
  auto requests = server_.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].connection, requests[1].connection);
}

// Server errors and 429 are retried up to three times, which makes at most 1 + 3 = 4 requests with
// waits of 1, 2 and 4 seconds. Other client errors, redirects, unexpected bodies and replies that
// break off end the report at once. A retry may also end in a final error: 503, 503, 400 stops
// after three requests and two waits.
TEST_F(AnalyticsTest, EachReplyClassEndsAsTheRetryRuleSays) {
  struct Case {
    const char* name;
    std::vector<ScriptedReply> replies;
    std::string error;  // prefix of the display text; empty for success
    size_t requests;
    // One entry for each retry, so always one fewer than the number of requests.
    std::vector<std::chrono::milliseconds> waits;
  };
  // The error of the last attempt follows this prefix.
  const std::string exhausted = "Mixpanel request error: retries exhausted after 3 retries: ";
  // Acceptance needs a 200 whose body is exactly "1"; a trailing line break is already refused.
  // The oversized body has 65 * 1024 = 66560 bytes, just over the limit of 65536.
  const Case cases[] = {
      {"accepted", {{200, "1"}}, "", 1, {}},
      {"refused with 0", {{200, "0"}}, "Mixpanel request error: unexpected response: 0", 1, {}},
      {"1 and a line break", {{200, "1\n"}}, "Mixpanel request error: unexpected response: 1\n", 1, {}},
      {"client error", {{400, "bad data"}}, "Mixpanel request error: client error: status 400: bad data", 1, {}},
      {"a long client error text is cut",
       {{400, std::string(5000, 'x')}},
       "Mixpanel request error: client error: status 400: " + std::string(http_client::kBodyExcerptBytes, 'x') + "…",
       1,
       {}},
      {"a reply over 64 KiB", {{200, std::string(65 * 1024, '1')}},
       "Mixpanel request error: HTTP request failed: the response body is longer than the limit of 65536 bytes", 1,
       {}},
      {"payload too large", {{413, "big"}}, "Mixpanel request error: payload too large", 1, {}},
      {"redirect is not followed",
       {{302, "moved", {{"Location", "/elsewhere"}}}},
       "Mixpanel request error: unexpected status 302: moved",
       1,
       {}},
      {"server errors throughout", {{503, "busy"}}, exhausted + "server error: status 503", 4, {1s, 2s, 4s}},
      {"rate limited without Retry-After", {{429, ""}}, exhausted + "rate limited", 4, {1s, 2s, 4s}},
      {"server errors then a client error",
       {{503, ""}, {503, ""}, {400, "no"}},
       "Mixpanel request error: client error: status 400: no",
       3,
       {1s, 2s}},
      {"a server error then accepted", {{503, ""}, {200, "1"}}, "", 2, {1s}},
      {"cut off in the body", {{200, "1111", {}, 0ms, Cut::InBody}}, "Mixpanel request error: HTTP request failed: ",
       1, {}},
      {"closed without a reply", {{200, "1", {}, 0ms, Cut::BeforeReply}},
       "Mixpanel request error: HTTP request failed: ", 1, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new server for each case keeps the request count at zero and stops an earlier script from
    // leaking in. Waits and log lines belong to the fixture, so those are compared from the sizes
    // noted below.
    LoopbackHttpServer server;
    server.script(c.replies);
    auto where = endpoint();
    where.host = server.host();
    size_t waits_before = waits().size();
    size_t lines_before = lines_.err().size();

    // The temporary client lives until the end of this statement, and track returns only with the
    // final result, so the client outlasts its retries.
    auto result = track(*client(kToken, where), "Prompt Copied", std::nullopt);

    // Needed besides the text check, because an empty expected prefix would match any error.
    EXPECT_EQ(result.has_value(), c.error.empty());
    EXPECT_THAT(error_text(result), StartsWith(c.error));
    EXPECT_EQ(server.requests().size(), c.requests);
    auto all_waits = waits();
    EXPECT_THAT(std::vector(all_waits.begin() + waits_before, all_waits.end()), ElementsAreArray(c.waits));
    auto lines = lines_.err();
    std::vector<std::string> new_lines(lines.begin() + lines_before, lines.end());
    // One starting line per report, however many attempts it takes. A failure adds nothing here:
    // the client returns the error and leaves it to the caller to write a line.
    std::vector<std::string> expected = {"[Analytics] Tracking event: Prompt Copied for user: device-1"};
    if (c.error.empty()) expected.push_back("[Analytics] Event tracked successfully: Prompt Copied");
    EXPECT_EQ(new_lines, expected);
  }
}

// A usable Retry-After replaces the growing waits and applies to each of the three retries. Values
// above 120 seconds are cut to 120, so 3600 waits 120 seconds each time.
TEST_F(AnalyticsTest, RateLimitWaitsWhatRetryAfterAsksUpToTwoMinutes) {
  struct Case {
    const char* retry_after;
    std::vector<std::chrono::milliseconds> waits;
  };
  // "+5" counts as a number, while "-5", "5s" and "abc" fall back to 1, 2 and 4 seconds. So does
  // the 23-digit value: it is too large for a 64-bit integer and is treated as unreadable, not cut
  // to the limit.
  const Case cases[] = {
      {"120", {120s, 120s, 120s}},
      {"+5", {5s, 5s, 5s}},
      {"0", {0s, 0s, 0s}},
      {"abc", {1s, 2s, 4s}},
      {"5s", {1s, 2s, 4s}},
      {"-5", {1s, 2s, 4s}},
      {"3600", {120s, 120s, 120s}},
      {"99999999999999999999999", {1s, 2s, 4s}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.retry_after);
    LoopbackHttpServer server;
    server.script({{429, "slow down", {{"Retry-After", c.retry_after}}}});
    auto where = endpoint();
    where.host = server.host();
    size_t waits_before = waits().size();

    auto result = track(*client(kToken, where), "Search Performed", std::nullopt);

    EXPECT_THAT(error_text(result), StartsWith("Mixpanel request error: retries exhausted after 3 retries: rate limited"));
    EXPECT_EQ(server.requests().size(), 4u);
    auto all_waits = waits();
    EXPECT_THAT(std::vector(all_waits.begin() + waits_before, all_waits.end()), ElementsAreArray(c.waits));
  }
}

// Refused connections and timeouts are retried, unlike a connection that breaks off after the
// request was received, which the reply table expects to fail at once.
TEST_F(AnalyticsTest, ConnectionFailuresAndTimeOutsAreRetried) {
  ClosedPort closed;
  auto refused = endpoint();
  refused.host = closed.host();
  auto result = track(*client(kToken, refused), "Prompt Copied", std::nullopt);
  EXPECT_THAT(error_text(result),
              StartsWith("Mixpanel request error: retries exhausted after 3 retries: HTTP request failed: "));
  EXPECT_THAT(waits(), ElementsAre(1s, 2s, 4s));

  auto slow = endpoint();
  // The limit applies to each attempt. The reply is held back for 5 seconds, so all four attempts
  // run out after 200 ms, though each request has reached the server by then.
  slow.attempt_timeout = 200ms;
  server_.script({{200, "1", {}, 5s}});
  result = track(*client(kToken, slow), "Prompt Copied", std::nullopt);
  EXPECT_THAT(error_text(result),
              StartsWith("Mixpanel request error: retries exhausted after 3 retries: HTTP request failed: "));
  EXPECT_EQ(server_.requests().size(), 4u);
  // The first three waits come from the refused connection above; the fixture's list is not reset
  // between the two parts.
  EXPECT_THAT(waits(), ElementsAre(1s, 2s, 4s, 1s, 2s, 4s));
}

// The report ends before the request and also before the "Tracking event" line that other reports
// write.
TEST_F(AnalyticsTest, WithoutTokenNothingIsSent) {
  auto result = track(*client(""), "App Launched", Json{{"platform", "linux"}});
  EXPECT_EQ(error_text(result), "Analytics disabled");
  EXPECT_THAT(server_.requests(), IsEmpty());
  EXPECT_THAT(lines_.err(), IsEmpty());
}

// Runs one failing and one successful report so that the lines of both outcomes are searched for
// the token, the query data and the server address.
TEST_F(AnalyticsTest, NoLineShowsTheTokenOrTheRequest) {
  auto analytics = client();
  analytics->set_device_id("device-1");
  server_.script({{400, "bad"}});
  EXPECT_FALSE(track(*analytics, "Prompt Copied", std::nullopt));
  server_.script({{200, "1"}});
  EXPECT_TRUE(track(*analytics, "Prompt Copied", std::nullopt));
  for (const auto& line : lines_.err()) {
    EXPECT_THAT(line, Not(HasSubstr(kToken)));
    EXPECT_THAT(line, Not(HasSubstr("data=")));
    EXPECT_THAT(line, Not(HasSubstr(server_.host())));
  }
  EXPECT_THAT(lines_.out(), IsEmpty());
}

// Uses a runtime with a single worker and real time. If the retry slept on that worker, other
// posted work could not run until the wait was over.
TEST(MixpanelClientRealTime, RetryWaitsOnTheRuntimeTimerWithoutHoldingItsWorker) {
  CapturedLines lines;
  runtime::Runtime runtime(1);
  LoopbackHttpServer server;
  server.script({{503, ""}, {200, "1"}});
  auto http = http_client::HttpClient::create(runtime);
  ASSERT_TRUE(http);
  analytics::AnalyticsEndpoint where;
  where.protocol = "http";
  where.host = server.host();
  auto analytics = analytics::MixpanelClient::create(kToken, where, *http, runtime);

  auto start = std::chrono::steady_clock::now();
  std::promise<analytics::TrackResult> outcome;
  // The callback captures outcome by reference, so the test has to wait for the result before this
  // scope ends.
  analytics->track("Prompt Copied", std::nullopt, "device-1", [&](analytics::TrackResult r) { outcome.set_value(r); });
  // Once the first request has arrived, the 503 reply and the one-second wait follow, so the work
  // posted next competes with the retry.
  ASSERT_TRUE(server.wait_for_requests(1));
  // The only worker stays free while the retry waits.
  std::promise<void> other_work;
  runtime.post([&] { other_work.set_value(); });
  // 500 ms is well below the one-second retry wait, so a blocked worker would miss this limit.
  EXPECT_EQ(other_work.get_future().wait_for(500ms), std::future_status::ready);

  EXPECT_TRUE(wait_for(outcome.get_future()));
  // Only a lower bound: the first retry must really wait one second, but a slow machine may take
  // longer.
  EXPECT_GE(std::chrono::steady_clock::now() - start, 1s);
  EXPECT_EQ(server.requests().size(), 2u);
}

}  // namespace
}  // namespace qb::test

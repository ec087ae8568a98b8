// A `MixpanelClient` wired to a loopback server, with retry waits recorded
// and skipped instead of slept.
#pragma once

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <memory>
#include <mutex>
#include <vector>

#include "analytics/mixpanel_client.h"
#include "http_client/http_client.h"
#include "runtime/runtime.h"
#include "support/captured_lines.h"
#include "support/loopback_http.h"

namespace qb::test {

inline constexpr char kToken[] = "0123456789abcdef0123456789abcdef";

class AnalyticsTest : public ::testing::Test {
 protected:
  AnalyticsTest();

  analytics::AnalyticsEndpoint endpoint() const;
  // A client on the loopback server whose retry waits take no time.
  std::shared_ptr<analytics::MixpanelClient> client(std::string token = kToken);
  std::shared_ptr<analytics::MixpanelClient> client(std::string token, analytics::AnalyticsEndpoint endpoint);
  // Tracks and waits for the outcome.
  analytics::TrackResult track(analytics::AnalyticsClient& analytics, std::string event,
                               std::optional<nlohmann::ordered_json> properties, std::string distinct_id = "device-1");
  std::vector<std::chrono::milliseconds> waits() const;

  CapturedLines lines_;
  runtime::Runtime runtime_{2};
  LoopbackHttpServer server_;
  std::shared_ptr<http_client::HttpClient> http_;

 private:
  mutable std::mutex waits_mutex_;
  std::vector<std::chrono::milliseconds> waits_;
};

// The event record a request carried in its `data` query parameter.
nlohmann::json sent_event(const RecordedRequest& request);

}  // namespace qb::test

/*
 * Runs a `MixpanelClient` against a local server for tests, turns its callback into a result the
 * test can wait for, and decodes a recorded request back into its JSON event.
 */
#include "analytics_fixture.h"

#include <openssl/evp.h>

namespace qb::test {
namespace {

std::string form_decode(std::string_view text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    // Turns "%3D" into "="; an escape cut short at the end, such as "%3", stays as it is.
    if (text[i] == '+') out += ' ';
    else if (text[i] == '%' && i + 2 < text.size()) {
      out += char(std::stoi(std::string(text.substr(i + 1, 2)), nullptr, 16));
      i += 2;
    } else out += text[i];
  }
  return out;
}

std::string base64_decode(std::string_view text) {
  std::string out(text.size() / 4 * 3 + 3, '\0');
  int length = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                               reinterpret_cast<const unsigned char*>(text.data()), int(text.size()));
  if (length < 0) return "";
  // `EVP_DecodeBlock` counts padding as zero bytes: "YQ==" gives 3, less 2 leaves "a".
  out.resize(size_t(length) - (text.ends_with("==") ? 2 : text.ends_with("=") ? 1 : 0));
  return out;
}

}  // namespace

AnalyticsTest::AnalyticsTest() {
  auto made = http_client::HttpClient::create(runtime_);
  EXPECT_TRUE(made.has_value());
  http_ = *made;
}

analytics::AnalyticsEndpoint AnalyticsTest::endpoint() const {
  analytics::AnalyticsEndpoint endpoint;
  endpoint.protocol = "http";
  endpoint.host = server_.host();
  return endpoint;
}

std::shared_ptr<analytics::MixpanelClient> AnalyticsTest::client(std::string token) {
  return client(std::move(token), endpoint());
}

std::shared_ptr<analytics::MixpanelClient> AnalyticsTest::client(std::string token,
                                                                 analytics::AnalyticsEndpoint endpoint) {
  // Posts the retry at once, after releasing the lock. It captures `this`, so the fixture must
  // outlive pending retries.
  auto skip_wait = [this](std::chrono::milliseconds wait, std::function<void()> then) {
    {
      std::lock_guard lock(waits_mutex_);
      waits_.push_back(wait);
    }
    runtime_.post(std::move(then));
  };
  return analytics::MixpanelClient::create(std::move(token), std::move(endpoint), http_, runtime_, skip_wait);
}

analytics::TrackResult AnalyticsTest::track(analytics::AnalyticsClient& analytics, std::string event,
                                 std::optional<nlohmann::ordered_json> properties, std::string distinct_id) {
  // The callback refers to this local and must come once only, as a second `set_value` throws.
  std::promise<analytics::TrackResult> outcome;
  analytics.track(std::move(event), std::move(properties), std::move(distinct_id),
                  [&](analytics::TrackResult result) { outcome.set_value(std::move(result)); });
  return wait_for(outcome.get_future());
}

std::vector<std::chrono::milliseconds> AnalyticsTest::waits() const {
  std::lock_guard lock(waits_mutex_);
  return waits_;
}

nlohmann::json sent_event(const RecordedRequest& request) {
  auto start = request.target.find("data=");
  if (start == std::string::npos) return nullptr;
  auto value = request.target.substr(start + 5);
  // Cut before decoding, so an escaped "&" cannot end the value early. Without a further "&" the
  // rest is kept.
  value = value.substr(0, value.find('&'));
  // Text that is no JSON gives a discarded value instead of an exception; a missing parameter
  // gives null above.
  return nlohmann::json::parse(base64_decode(form_decode(value)), nullptr, false);
}

}  // namespace qb::test

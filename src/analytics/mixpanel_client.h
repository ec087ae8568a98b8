// `MixpanelClient`: reports usage events to the analytics service.
//
// Every event gets the common properties (`distinct_id`, `app_version`,
// `$device_id`, `$os`, `token`, `mp_lib`, `$lib_version`), travels as
// compact JSON in standard Base64 in the `data` query parameter of a GET to
// "<protocol>://<host><base path>track", and is accepted only by the body
// "1". Server errors, rate limits, connection failures and time-outs are
// retried up to three times after 1, 2 and 4 s (or the service's
// Retry-After, at most 120 s). Waits are runtime timers, so no thread is
// held; the exchanges run on the shared `HttpClient`. "[Analytics] " lines go
// to standard error; the request URL, which carries the token and the device
// id, is never written anywhere.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "analytics/analytics_client.h"

namespace qb::http_client {
class HttpClient;
}

namespace qb::runtime {
class Runtime;
}

namespace qb::analytics {

// Where the service lives, fixed at creation.
struct AnalyticsEndpoint {
  std::string protocol = "https";
  std::string host;       // the tracking API host, with ":port" when needed
  std::string base_path;  // put before "track"
  std::chrono::milliseconds attempt_timeout = std::chrono::seconds(10);
  std::chrono::seconds retry_after_cap = std::chrono::seconds(120);
};

// Runs `then` once `wait` has passed, without holding a thread.
using RetrySleeper = std::function<void(std::chrono::milliseconds wait, std::function<void()> then)>;

class MixpanelClient final : public AnalyticsClient {
 public:
  // With an empty `token` the client is disabled: `track` fails with
  // "Analytics disabled" and sends nothing. `runtime` must outlive the
  // client; `sleeper` defaults to the runtime's timers. `http` is held
  // weakly: the caller owns it for as long as events are to be sent, and a
  // report still running when it goes is abandoned.
  static std::shared_ptr<MixpanelClient> create(std::string token, AnalyticsEndpoint endpoint,
                                                std::shared_ptr<http_client::HttpClient> http,
                                                runtime::Runtime& runtime, RetrySleeper sleeper = {});

  void set_device_id(std::string device_id) override;
  void set_os(std::string os) override;
  // `done` runs on a runtime worker once the event was accepted, refused or
  // given up; reports may be in flight at the same time.
  void track(std::string event_name, std::optional<nlohmann::ordered_json> properties, std::string distinct_id,
             TrackDone done) override;

 private:
  struct Inner;
  explicit MixpanelClient(std::shared_ptr<Inner> inner) : inner_(std::move(inner)) {}
  std::shared_ptr<Inner> inner_;
};

}  // namespace qb::analytics

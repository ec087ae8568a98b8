// The usage-analytics handle as the shared state and the commands use it.
//
// `MixpanelClient` is the real implementation; tests of the callers use a
// recording fake. `track` completes through a callback on the runtime, after
// the service's retries have finished.
#pragma once

#include <nlohmann/json.hpp>

#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace qb::analytics {

// The running platform's name, as "$os" and the "App Launched" event carry it.
#if defined(__linux__)
inline constexpr std::string_view kPlatformName = "linux";
#elif defined(__APPLE__)
inline constexpr std::string_view kPlatformName = "macos";
#endif

class AnalyticsError {
 public:
  enum class Kind { Disabled, Request };

  static AnalyticsError disabled() { return AnalyticsError(Kind::Disabled, ""); }
  static AnalyticsError request(std::string cause) { return AnalyticsError(Kind::Request, std::move(cause)); }

  Kind kind() const { return kind_; }
  // "Analytics disabled", or "Mixpanel request error: " and the cause.
  std::string message() const {
    return kind_ == Kind::Disabled ? "Analytics disabled" : "Mixpanel request error: " + cause_;
  }

 private:
  AnalyticsError(Kind kind, std::string cause) : kind_(kind), cause_(std::move(cause)) {}
  Kind kind_;
  std::string cause_;
};

using TrackResult = std::expected<void, AnalyticsError>;
using TrackDone = std::function<void(TrackResult)>;

class AnalyticsClient {
 public:
  virtual ~AnalyticsClient() = default;
  // Every later event carries the value as "$device_id".
  virtual void set_device_id(std::string device_id) = 0;
  // Every later event carries the value as "$os".
  virtual void set_os(std::string os) = 0;
  // Sends one event; `properties` is a JSON object or absent (empty).
  // `done` runs once, when the send has finished or failed.
  virtual void track(std::string event_name, std::optional<nlohmann::ordered_json> properties,
                     std::string distinct_id, TrackDone done) = 0;
};

// Makes the process's analytics handle from the project token.
using AnalyticsFactory = std::function<std::shared_ptr<AnalyticsClient>(const std::string& token)>;

}  // namespace qb::analytics

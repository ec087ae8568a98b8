// An analytics client that keeps what it is given instead of sending it, for
// tests of the code that reports usage events.
#pragma once

#include <gtest/gtest.h>

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "analytics/analytics_client.h"

namespace qb::test {

class RecordingAnalytics : public analytics::AnalyticsClient {
 public:
  struct Event {
    std::string name;
    std::optional<nlohmann::ordered_json> properties;
    std::string distinct_id;
  };

  void set_device_id(std::string device_id) override;
  void set_os(std::string os) override;
  // Records the event and calls `done` at once, on the calling thread, with
  // success or the failure set by `fail_tracks_with`.
  void track(std::string event_name, std::optional<nlohmann::ordered_json> properties, std::string distinct_id,
             analytics::TrackDone done) override;

  // `observer` sees each event as `track` is called, before it is recorded:
  // a test can look at the state the report was sent in.
  void on_track(std::function<void(const Event&)> observer);

  // Every later `track` fails with `error`; none restores success.
  void fail_tracks_with(std::optional<analytics::AnalyticsError> error);

  std::optional<std::string> device_id() const;
  std::optional<std::string> os() const;
  std::vector<Event> events() const;
  // The events once `count` reports have finished (their `done` returned):
  // commands reply before they report.
  std::vector<Event> events_once_done(size_t count) const;

 private:
  mutable std::mutex mutex_;
  mutable std::condition_variable finished_changed_;
  size_t finished_ = 0;
  std::optional<std::string> device_id_, os_;
  std::optional<analytics::AnalyticsError> failure_;
  std::function<void(const Event&)> observer_;
  std::vector<Event> events_;
};

// A factory that hands out `client` and records each token it is given.
class RecordingAnalyticsFactory {
 public:
  explicit RecordingAnalyticsFactory(std::shared_ptr<RecordingAnalytics> client) : client_(std::move(client)) {}
  analytics::AnalyticsFactory factory();
  std::vector<std::string> tokens() const;

 private:
  std::shared_ptr<RecordingAnalytics> client_;
  mutable std::mutex mutex_;
  mutable std::condition_variable finished_changed_;
  size_t finished_ = 0;
  std::vector<std::string> tokens_;
};

}  // namespace qb::test

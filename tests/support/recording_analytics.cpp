/*
 * Keeps the device id, the system name and the events it is given in memory, behind one mutex, so
 * that a test can read them while another thread reports. `track` shows the event to the observer,
 * records it, calls `done` and only then counts the report as finished, which is what
 * `events_once_done` waits for. The factory hands out one shared client and notes the token of
 * each request.
 */
#include "support/recording_analytics.h"

namespace qb::test {

void RecordingAnalytics::set_device_id(std::string device_id) {
  std::lock_guard lock(mutex_);
  device_id_ = std::move(device_id);
}

void RecordingAnalytics::set_os(std::string os) {
  std::lock_guard lock(mutex_);
  os_ = std::move(os);
}

void RecordingAnalytics::track(std::string event_name, std::optional<nlohmann::ordered_json> properties,
                               std::string distinct_id, analytics::TrackDone done) {
  Event event{std::move(event_name), std::move(properties), std::move(distinct_id)};
  std::function<void(const Event&)> observer;
  {
    std::lock_guard lock(mutex_);
    // Copied so that the observer runs without the mutex, which is not recursive: an observer
    // calling `events()` would otherwise deadlock.
    observer = observer_;
  }
  if (observer) observer(event);
  analytics::TrackResult result;
  {
    std::lock_guard lock(mutex_);
    events_.push_back(std::move(event));
    if (failure_) result = std::unexpected(*failure_);
  }
  // Also called unlocked, after the event is stored, so `done` can already find it in `events()`.
  done(std::move(result));
  std::lock_guard lock(mutex_);
  ++finished_;
  finished_changed_.notify_all();
}

std::vector<RecordingAnalytics::Event> RecordingAnalytics::events_once_done(size_t count) const {
  std::unique_lock lock(mutex_);
  // After 20 s the test is marked as failed but still gets the events recorded so far.
  if (!finished_changed_.wait_for(lock, std::chrono::seconds(20), [&] { return finished_ >= count; }))
    ADD_FAILURE() << "only " << finished_ << " of " << count << " reports finished within 20 s";
  return events_;
}

void RecordingAnalytics::on_track(std::function<void(const Event&)> observer) {
  std::lock_guard lock(mutex_);
  observer_ = std::move(observer);
}

void RecordingAnalytics::fail_tracks_with(std::optional<analytics::AnalyticsError> error) {
  std::lock_guard lock(mutex_);
  failure_ = std::move(error);
}

std::optional<std::string> RecordingAnalytics::device_id() const {
  std::lock_guard lock(mutex_);
  return device_id_;
}

std::optional<std::string> RecordingAnalytics::os() const {
  std::lock_guard lock(mutex_);
  return os_;
}

std::vector<RecordingAnalytics::Event> RecordingAnalytics::events() const {
  std::lock_guard lock(mutex_);
  return events_;
}

analytics::AnalyticsFactory RecordingAnalyticsFactory::factory() {
  // The function holds `this`, so the factory object has to outlive it.
  return [this](const std::string& token) -> std::shared_ptr<analytics::AnalyticsClient> {
    std::lock_guard lock(mutex_);
    tokens_.push_back(token);
    return client_;
  };
}

std::vector<std::string> RecordingAnalyticsFactory::tokens() const {
  std::lock_guard lock(mutex_);
  return tokens_;
}

}  // namespace qb::test

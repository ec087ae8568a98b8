/*
 * Stores a copy of each event and its payload under a mutex, so that code on other threads can
 * emit while a test reads.
 */
#include "support/recording_event_sink.h"

namespace qb::test {

void RecordingEventSink::emit_all(std::string_view event, const nlohmann::ordered_json& payload) {
  std::lock_guard lock(mutex_);
  events_.push_back({std::string(event), payload});
}

std::vector<RecordingEventSink::Event> RecordingEventSink::events() const {
  std::lock_guard lock(mutex_);
  return events_;
}

std::vector<nlohmann::ordered_json> RecordingEventSink::payloads(std::string_view name) const {
  // Filters under the lock and returns copies, so a later `clear` does not affect them; no match
  // gives an empty vector.
  std::lock_guard lock(mutex_);
  std::vector<nlohmann::ordered_json> found;
  for (const auto& event : events_)
    if (event.name == name) found.push_back(event.payload);
  return found;
}

void RecordingEventSink::clear() {
  std::lock_guard lock(mutex_);
  events_.clear();
}

}  // namespace qb::test

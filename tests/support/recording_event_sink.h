// An event sink that keeps every event sent to it, for tests of the code
// that broadcasts to the windows.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "shell/event_sink.h"

namespace qb::test {

class RecordingEventSink : public shell::EventSink {
 public:
  struct Event {
    std::string name;
    nlohmann::ordered_json payload;
  };

  void emit_all(std::string_view event, const nlohmann::ordered_json& payload) override;

  // Everything sent so far, in order.
  std::vector<Event> events() const;
  // The payloads of the events called `name`, in order.
  std::vector<nlohmann::ordered_json> payloads(std::string_view name) const;
  void clear();

 private:
  mutable std::mutex mutex_;
  std::vector<Event> events_;
};

}  // namespace qb::test

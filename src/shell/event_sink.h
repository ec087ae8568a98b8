// Named events from the backend to the pages of every window.
//
// The window shell implements the sink; tests record what is sent. Sending
// never blocks and never fails the sender: a page that cannot be reached
// simply misses the event.
#pragma once

#include <nlohmann/json.hpp>

#include <string_view>

namespace qb::shell {

class EventSink {
 public:
  virtual ~EventSink() = default;
  // Sends `event` (such as "vault://updated") with `payload` to every window.
  virtual void emit_all(std::string_view event, const nlohmann::ordered_json& payload) = 0;
};

}  // namespace qb::shell

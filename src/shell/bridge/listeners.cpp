/*
 * Keeps one table of listeners for all windows and turns an event into one script per matching
 * entry. Registration numbers the entries upwards, and the ordered map delivers in that order.
 * Removal goes by window and the page's callback id, since two pages can use the same number.
 */
#include "shell/bridge/listeners.h"

#include "shell/bridge/page_script.h"

namespace qb::shell::bridge {

int64_t Listeners::listen(const std::string& window_label, std::string event, std::optional<std::string> target,
                          int64_t handler) {
  const int64_t id = next_id_++;
  listeners_[id] = Listener{window_label, std::move(event), std::move(target), handler};
  return id;
}

void Listeners::unlisten(const std::string& window_label, int64_t handler) {
  std::erase_if(listeners_, [&](const auto& entry) {
    return entry.second.window_label == window_label && entry.second.handler == handler;
  });
}

void Listeners::deliver(const std::string& event, const std::optional<std::string>& target,
                        const nlohmann::ordered_json& payload) const {
  for (const auto& [id, listener] : listeners_) {
    if (listener.event != event) continue;
    // Only two differing labels exclude a listener: an event for "a" skips one on "b" but reaches
    // one with no target.
    if (target && listener.target && *listener.target != *target) continue;
    // Runs during the iteration, so the callback must not add or remove listeners before it
    // returns.
    run_script_(listener.window_label, event_delivery_script(listener.handler, event, id, payload));
  }
}

bool Listeners::page_listens(const std::string& window_label, std::string_view event) const {
  for (const auto& [id, listener] : listeners_)
    if (listener.window_label == window_label && listener.event == event &&
        (!listener.target || *listener.target == window_label))
      return true;
  return false;
}

void Listeners::forget_window(const std::string& window_label) {
  std::erase_if(listeners_, [&](const auto& entry) { return entry.second.window_label == window_label; });
}

}  // namespace qb::shell::bridge

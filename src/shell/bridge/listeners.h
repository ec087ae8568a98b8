// The pages' event listeners: who listens to which event, and the delivery
// of an event to them as script run in their pages. Main thread only.
#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace qb::shell::bridge {

class Listeners {
 public:
  using RunScript = std::function<void(const std::string& window_label, const std::string& script)>;

  explicit Listeners(RunScript run_script) : run_script_(std::move(run_script)) {}

  // Registers the page's callback `handler` for `event`, from `target` only
  // when given; returns the listener's id.
  int64_t listen(const std::string& window_label, std::string event, std::optional<std::string> target,
                 int64_t handler);
  // Drops the listeners of the page's callback `handler`.
  void unlisten(const std::string& window_label, int64_t handler);
  // Runs the delivery in every page listening to `event`: all of them when
  // `target` is none, else those on `target` and those from anywhere.
  void deliver(const std::string& event, const std::optional<std::string>& target,
               const nlohmann::ordered_json& payload) const;
  // Whether the page of `window_label` hears `event` aimed at itself.
  bool page_listens(const std::string& window_label, std::string_view event) const;
  void forget_window(const std::string& window_label);

 private:
  struct Listener {
    std::string window_label;
    std::string event;
    std::optional<std::string> target;
    int64_t handler;  // the page's own id of its callback
  };

  RunScript run_script_;
  std::map<int64_t, Listener> listeners_;
  int64_t next_id_ = 1;
};

}  // namespace qb::shell::bridge

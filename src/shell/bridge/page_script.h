// What the bridge writes into a page: the script every page starts with,
// the replies to its calls and the deliveries of events. Text only; the
// bridge carries it.
#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <string>
#include <string_view>

namespace qb::shell::bridge {

// The reply text the page parses: {"ok":true,"value":…} or {"ok":false,"error":…}.
std::string reply_envelope(bool ok, const nlohmann::ordered_json& value);

// The script run in every page at document start (top frame only): the
// frozen global `window.__QUILLBEACON__` with the window's `label`,
// `invoke(cmd, args)`, `listen(event, handler, {target})` and the delivery
// entry, plus the drag-region handling of the frameless windows.
std::string page_bridge_script(std::string_view window_label, std::string_view message_handler);

// The script that hands `payload` of `event` to the page's callback
// `handler`, registered as listener `listener_id`.
std::string event_delivery_script(int64_t handler, std::string_view event, int64_t listener_id,
                                  const nlohmann::ordered_json& payload);

}  // namespace qb::shell::bridge

// The event commands a page listens and emits with, and the app's identity.
#include "shell/bridge/plugin_commands.h"

namespace qb::shell::bridge {
namespace {

using Result = common::Result<Json>;

// The target is optional, but a missing or non-integer `handler` is refused before anything is
// registered. The bindings refer into `taken`, so the moves empty its strings, which are not read
// again.
Result listen(const PluginCall& call) {
  auto taken = call.take(arg::Text{"event"}, arg::Integer{"handler"}, arg::OptionalText{"target"});
  if (!taken) return std::unexpected(taken.error());
  auto& [event, handler, target] = *taken;
  return Json(call.listeners.listen(call.window_label, std::move(event), std::move(target), handler));
}

Result unlisten(const PluginCall& call) {
  auto taken = call.take(arg::Text{"event"}, arg::Integer{"eventId"});
  if (!taken) return std::unexpected(taken.error());
  // `eventId` carries the page's own callback id, the number it sent as `handler`, and not the id
  // that `listen` returned.
  call.listeners.unlisten(call.window_label, std::get<1>(*taken));  // the id alone names the listener
  return Json(nullptr);
}

// An absent payload reaches the listeners as null, so the delivered event has a `payload` key
// either way.
Json payload_of(const PluginCall& call) { return call.args.contains("payload") ? call.args["payload"] : Json(nullptr); }

// With no target the event also reaches listeners that named one. The deliveries are handed over
// before the null answer is returned.
Result emit(const PluginCall& call) {
  auto event = call.take(arg::Text{"event"});
  if (!event) return std::unexpected(event.error());
  call.listeners.deliver(*event, std::nullopt, payload_of(call));
  return Json(nullptr);
}

// Unlike in `emit`, the target is required here: a missing one is an argument error, not a
// broadcast.
Result emit_to(const PluginCall& call) {
  auto taken = call.take(arg::Text{"event"}, arg::Text{"target"});
  if (!taken) return std::unexpected(taken.error());
  auto& [event, target] = *taken;
  call.listeners.deliver(event, target, payload_of(call));
  return Json(nullptr);
}

// `Aims::Nothing` leaves `call.window` null, so these bodies work from `window_label` alone.
constexpr PluginEntry kEventCommands[] = {
    {"plugin:event|listen", Aims::Nothing, listen},
    {"plugin:event|unlisten", Aims::Nothing, unlisten},
    {"plugin:event|emit", Aims::Nothing, emit},
    {"plugin:event|emit_to", Aims::Nothing, emit_to},
};

Result version(const PluginCall& call) { return Json(call.context.version); }
Result name(const PluginCall& call) { return Json(call.context.product_name); }
Result identifier(const PluginCall& call) { return Json(call.context.identifier); }

constexpr PluginEntry kAppCommands[] = {
    {"plugin:app|version", Aims::Nothing, version},
    {"plugin:app|name", Aims::Nothing, name},
    {"plugin:app|identifier", Aims::Nothing, identifier},
};

}  // namespace

// With short texts, a missing event name reads "invalid args `event` for command `listen`: missing
// required key event".
PluginGroup event_commands() { return {ArgTexts::Short, kEventCommands}; }
PluginGroup app_commands() { return {ArgTexts::Short, kAppCommands}; }

}  // namespace qb::shell::bridge

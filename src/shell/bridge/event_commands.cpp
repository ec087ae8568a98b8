// The event commands a page listens and emits with, and the app's identity.
#include "shell/bridge/plugin_commands.h"

namespace qb::shell::bridge {
namespace {

using Result = common::Result<Json>;

Result listen(const PluginCall& call) {
  auto event = call.text("event");
  if (!event) return std::unexpected(event.error());
  auto handler = call.args.find("handler");
  if (handler == call.args.end() || !handler->is_number_integer())
    return std::unexpected(call.invalid_arg("handler", "expected an integer"));
  std::optional<std::string> target;
  if (auto it = call.args.find("target"); it != call.args.end() && !it->is_null()) {
    if (!it->is_string()) return std::unexpected(call.invalid_arg("target", "expected a string or null"));
    target = it->get<std::string>();
  }
  return Json(call.listeners.listen(call.window_label, *event, std::move(target), handler->get<int64_t>()));
}

Result unlisten(const PluginCall& call) {
  auto event = call.text("event");
  if (!event) return std::unexpected(event.error());
  auto id = call.args.find("eventId");
  if (id == call.args.end() || !id->is_number_integer())
    return std::unexpected(call.invalid_arg("eventId", "expected an integer"));
  call.listeners.unlisten(call.window_label, id->get<int64_t>());
  return Json(nullptr);
}

Json payload_of(const PluginCall& call) { return call.args.contains("payload") ? call.args["payload"] : Json(nullptr); }

Result emit(const PluginCall& call) {
  auto event = call.text("event");
  if (!event) return std::unexpected(event.error());
  call.listeners.deliver(*event, std::nullopt, payload_of(call));
  return Json(nullptr);
}

Result emit_to(const PluginCall& call) {
  auto event = call.text("event");
  if (!event) return std::unexpected(event.error());
  auto target = call.text("target");
  if (!target) return std::unexpected(target.error());
  call.listeners.deliver(*event, *target, payload_of(call));
  return Json(nullptr);
}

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

PluginGroup event_commands() { return {ArgTexts::Short, kEventCommands}; }
PluginGroup app_commands() { return {ArgTexts::Short, kAppCommands}; }

}  // namespace qb::shell::bridge

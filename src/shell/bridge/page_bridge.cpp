#include "shell/bridge/page_bridge.h"

#include <set>

#include "geometry/geometry.h"
#include "runtime/serial_worker.h"
#include "shell/bridge/page_script.h"
#include "shell/bridge/service_commands.h"
#include "shell/shell.h"

namespace qb::shell::bridge {
namespace {

using Json = nlohmann::ordered_json;

constexpr std::string_view kPluginPrefix = "plugin:";

// Window commands that change a window: a page may aim them only at its own.
const std::set<std::string_view, std::less<>> kOwnWindowOnly = {
    "hide", "set_position", "set_size", "close", "destroy", "minimize",
    "start_dragging", "start_resize_dragging", "internal_toggle_maximize"};

std::string not_found_text(std::string_view command) { return "Command " + std::string(command) + " not found"; }

std::string invalid_arg(std::string_view command, std::string_view key, std::string_view cause) {
  return "invalid args `" + std::string(key) + "` for command `" + std::string(command) + "`: " + std::string(cause);
}

common::Result<std::string> string_arg(const Json& args, std::string_view command, const char* key) {
  auto it = args.find(key);
  if (it == args.end()) return std::unexpected(invalid_arg(command, key, "missing required key " + std::string(key)));
  if (!it->is_string()) return std::unexpected(invalid_arg(command, key, "expected a string"));
  return it->get<std::string>();
}

common::Result<double> number_arg(const Json& args, std::string_view command, const char* key) {
  auto it = args.find(key);
  if (it == args.end()) return std::unexpected(invalid_arg(command, key, "missing required key " + std::string(key)));
  if (!it->is_number()) return std::unexpected(invalid_arg(command, key, "expected a number"));
  return it->get<double>();
}

// The optional "label" of a window command: the window it aims at.
common::Result<std::string> target_label(const Json& args, std::string_view command, const std::string& caller) {
  auto it = args.find("label");
  if (it == args.end() || it->is_null()) return caller;
  if (!it->is_string()) return std::unexpected(invalid_arg(command, "label", "expected a string"));
  return it->get<std::string>();
}

// The message as JSON, parsed without recursion; the parser's callback
// drops every container nested deeper than the limit.
common::Result<Json> parse_message(std::string_view message) {
  if (message.size() > kMaxMessageBytes)
    return std::unexpected("Command message refused: larger than " + std::to_string(kMaxMessageBytes >> 20) + " MiB");
  bool too_deep = false;
  Json parsed = Json::parse(
      message,
      [&too_deep](int depth, Json::parse_event_t event, Json&) {
        const bool opens = event == Json::parse_event_t::object_start || event == Json::parse_event_t::array_start;
        if (opens && depth >= kMaxMessageDepth) too_deep = true;
        return !too_deep;
      },
      /*allow_exceptions=*/false);
  if (too_deep)
    return std::unexpected("Command message refused: nested deeper than " + std::to_string(kMaxMessageDepth) + " levels");
  if (parsed.is_discarded() || !parsed.is_object() || !parsed.contains("cmd") || !parsed["cmd"].is_string())
    return std::unexpected("invalid command message");
  return parsed;
}

Json size_json(geometry::PhysicalSize size) { return Json{{"width", size.width}, {"height", size.height}}; }
Json position_json(geometry::PhysicalPosition position) { return Json{{"x", position.x}, {"y", position.y}}; }

Json monitor_json(const std::optional<geometry::Monitor>& monitor) {
  if (!monitor) return nullptr;
  return Json{{"name", monitor->name ? Json(*monitor->name) : Json(nullptr)},
              {"position", position_json(monitor->position)},
              {"size", size_json(monitor->size)},
              {"workArea", Json{{"position", position_json(monitor->work_area.position)},
                                {"size", size_json(monitor->work_area.size)}}},
              {"scaleFactor", monitor->scale_factor}};
}

template <class T, class F>
common::Result<Json> map_result(common::Result<T> result, F to_json) {
  if (!result) return std::unexpected(result.error());
  return to_json(*result);
}

common::Result<Json> done(common::Status status) {
  if (!status) return std::unexpected(status.error());
  return Json(nullptr);
}

common::Result<Json> flag(bool value) { return Json(value); }

// The "unit" of set_size and set_position: logical (the page's) or physical.
common::Result<bool> is_logical(const Json& args, std::string_view command) {
  auto unit = string_arg(args, command, "unit");
  if (!unit) return std::unexpected(unit.error());
  if (*unit == "logical") return true;
  if (*unit == "physical") return false;
  return std::unexpected(invalid_arg(command, "unit", "expected \"logical\" or \"physical\""));
}

}  // namespace

PageBridge::PageBridge(Shell& shell, const app_context::AppContext& context, MainThread& main_thread,
                       RunScript run_script)
    : shell_(shell),
      context_(context),
      main_(main_thread),
      run_script_(std::move(run_script)),
      requests_(std::make_unique<runtime::SerialWorker>()) {}

PageBridge::~PageBridge() = default;

void PageBridge::set_dispatcher(std::shared_ptr<CommandDispatcher> dispatcher) {
  std::lock_guard lock(dispatcher_mutex_);
  dispatcher_ = std::move(dispatcher);
}

void PageBridge::handle(const std::string& window_label, bool own_page, std::string_view message, Respond respond) {
  auto parsed = parse_message(message);
  if (!parsed) {
    respond(reply_envelope(false, parsed.error()));
    return;
  }
  const std::string command = (*parsed)["cmd"].get<std::string>();
  Json args = parsed->contains("args") && (*parsed)["args"].is_object() ? std::move((*parsed)["args"]) : Json::object();

  if (!own_page) {
    respond(reply_envelope(false, app_context::not_allowed_text(command)));
    return;
  }
  if (!command.starts_with(kPluginPrefix)) {
    auto on_main = std::make_shared<Respond>(std::move(respond));
    CommandReply reply(command, [this, on_main](bool ok, Json value) {
      main_.post([on_main, envelope = reply_envelope(ok, value)] { (*on_main)(envelope); });
    });
    run_app_command(CommandCall{window_label, command, std::move(args)}, std::move(reply));
    return;
  }
  if (auto allowed = context_.permissions->check(window_label, command); !allowed) {
    respond(reply_envelope(false, allowed.error()));
    return;
  }
  auto on_main = std::make_shared<Respond>(std::move(respond));
  auto emit_to_page = [this, window_label](std::string event, Json payload) {
    emit(std::move(event), window_label, std::move(payload));
  };
  const bool service = run_service_command(
      shell_, context_, window_label, command, args, emit_to_page, [this, on_main](common::Result<Json> result) {
        main_.post([on_main, envelope = result ? reply_envelope(true, *result)
                                               : reply_envelope(false, result.error())] { (*on_main)(envelope); });
      });
  if (service) return;
  auto result = run_plugin_command(window_label, command, args);
  (*on_main)(result ? reply_envelope(true, *result) : reply_envelope(false, result.error()));
}

void PageBridge::run_app_command(CommandCall call, CommandReply reply) {
  std::shared_ptr<CommandDispatcher> dispatcher;
  {
    std::lock_guard lock(dispatcher_mutex_);
    dispatcher = dispatcher_;
  }
  if (!dispatcher) {
    reply.error(not_found_text(call.command));
    return;
  }
  const CommandMode mode = dispatcher->mode(call.command);
  if (mode == CommandMode::Synchronous && dispatcher->newer_call_supersedes(call.command))
    call.superseded = supersede_earlier_calls(call.window_label, call.command);
  auto dispatch = [dispatcher, call = std::move(call), reply]() mutable {
    const std::string command = call.command;
    if (!dispatcher->dispatch(std::move(call), reply)) reply.error(not_found_text(command));
  };
  if (mode == CommandMode::Asynchronous)
    dispatch();
  else
    requests_->post(std::move(dispatch));
}

common::Result<Json> PageBridge::run_plugin_command(const std::string& window_label, const std::string& command,
                                            const Json& args) {
  const std::string_view key = std::string_view(command).substr(kPluginPrefix.size());
  const size_t bar = key.find('|');
  if (bar == std::string_view::npos) return std::unexpected(not_found_text(command));
  const std::string_view plugin = key.substr(0, bar), name = key.substr(bar + 1);

  if (plugin == "event") return event_command(window_label, name, args);
  if (plugin == "window" || (plugin == "webview" && name != "create_webview_window"))
    return window_command(window_label, name, args);
  if (plugin == "webview") {
    auto options = args.find("options");
    if (options == args.end() || !options->is_object())
      return std::unexpected(invalid_arg(name, "options", "expected an object"));
    auto parsed = app_context::window_options_from_json(*options);
    if (!parsed) return std::unexpected(invalid_arg(name, "options", parsed.error()));
    auto created = shell_.create_window(*parsed);
    if (!created) return std::unexpected(created.error());
    return Json(nullptr);
  }
  if (plugin == "app") {
    if (name == "version") return Json(context_.version);
    if (name == "name") return Json(context_.product_name);
    if (name == "identifier") return Json(context_.identifier);
  }
  return std::unexpected(not_found_text(command));
}

common::Result<Json> PageBridge::event_command(const std::string& window_label, std::string_view name,
                                               const Json& args) {
  auto event = string_arg(args, name, "event");
  if (!event) return std::unexpected(event.error());
  if (name == "listen") {
    auto handler = args.find("handler");
    if (handler == args.end() || !handler->is_number_integer())
      return std::unexpected(invalid_arg(name, "handler", "expected an integer"));
    std::optional<std::string> target;
    if (auto it = args.find("target"); it != args.end() && !it->is_null()) {
      if (!it->is_string()) return std::unexpected(invalid_arg(name, "target", "expected a string or null"));
      target = it->get<std::string>();
    }
    const int64_t id = next_listener_id_++;
    listeners_[id] = Listener{window_label, *event, std::move(target), handler->get<int64_t>()};
    return Json(id);
  }
  if (name == "unlisten") {
    auto id = args.find("eventId");
    if (id == args.end() || !id->is_number_integer())
      return std::unexpected(invalid_arg(name, "eventId", "expected an integer"));
    std::erase_if(listeners_, [&](const auto& entry) {
      return entry.second.window_label == window_label && entry.second.handler == id->get<int64_t>();
    });
    return Json(nullptr);
  }
  const Json payload = args.contains("payload") ? args["payload"] : Json(nullptr);
  if (name == "emit") {
    deliver(*event, std::nullopt, payload);
    return Json(nullptr);
  }
  if (name == "emit_to") {
    auto target = string_arg(args, name, "target");
    if (!target) return std::unexpected(target.error());
    deliver(*event, *target, payload);
    return Json(nullptr);
  }
  return std::unexpected(not_found_text("plugin:event|" + std::string(name)));
}

common::Result<Json> PageBridge::window_command(const std::string& window_label, std::string_view name,
                                                const Json& args) {
  const std::string command = "plugin:window|" + std::string(name);
  if (name == "get_all_windows" || name == "get_all_webviews") return Json(shell_.window_labels());
  Monitors& monitors = shell_.monitors();
  if (name == "available_monitors")
    return map_result(monitors.available_monitors(), [](const std::vector<geometry::Monitor>& all) {
      Json list = Json::array();
      for (const auto& monitor : all) list.push_back(monitor_json(monitor));
      return list;
    });
  if (name == "primary_monitor") return map_result(monitors.primary_monitor(), monitor_json);
  if (name == "cursor_position") return map_result(monitors.cursor_position(), position_json);
  if (name == "monitor_from_point") {
    auto x = number_arg(args, name, "x");
    if (!x) return std::unexpected(x.error());
    auto y = number_arg(args, name, "y");
    if (!y) return std::unexpected(y.error());
    return map_result(monitors.monitor_from_point({static_cast<int32_t>(*x), static_cast<int32_t>(*y)}), monitor_json);
  }

  auto label = target_label(args, name, window_label);
  if (!label) return std::unexpected(label.error());
  if (*label != window_label && kOwnWindowOnly.contains(name))
    return std::unexpected(app_context::not_allowed_text(command));
  std::shared_ptr<Window> window = shell_.window(*label);
  if (!window) return std::unexpected("window not found: " + *label);
  const app_context::WindowOptions& options = window->options();

  if (name == "show") return done(window->show());
  if (name == "hide") return done(window->hide());
  if (name == "set_focus") return done(window->set_focus());
  if (name == "minimize") return done(window->minimize());
  if (name == "close") return done(window->close());
  if (name == "destroy") return done(window->destroy());
  if (name == "internal_toggle_maximize") return done(window->toggle_maximize());
  if (name == "start_dragging") return done(window->start_dragging());
  if (name == "start_resize_dragging") {
    auto text = string_arg(args, name, "direction");
    if (!text) return std::unexpected(text.error());
    auto direction = resize_direction_from_text(*text);
    if (!direction) return std::unexpected(invalid_arg(name, "direction", "unknown direction " + *text));
    return done(window->start_resize_dragging(*direction));
  }
  if (name == "is_visible") return map_result(window->is_visible(), flag);
  if (name == "is_focused") return map_result(window->is_focused(), flag);
  if (name == "is_maximized") return map_result(window->is_maximized(), flag);
  if (name == "is_minimized") return map_result(window->is_minimized(), flag);
  if (name == "is_always_on_top") return Json(options.always_on_top);
  if (name == "is_decorated") return Json(options.decorations);
  if (name == "is_resizable") return Json(options.resizable);
  if (name == "is_closable" || name == "is_maximizable" || name == "is_minimizable" || name == "is_enabled")
    return Json(true);
  if (name == "is_fullscreen") return Json(false);
  if (name == "title") return Json(options.title);
  if (name == "theme") return Json(nullptr);
  if (name == "inner_size" || name == "webview_size") return map_result(window->inner_size(), size_json);
  if (name == "outer_size") return map_result(window->outer_size(), size_json);
  if (name == "inner_position" || name == "webview_position") return map_result(window->inner_position(), position_json);
  if (name == "outer_position") return map_result(window->outer_position(), position_json);
  if (name == "scale_factor") return map_result(window->scale_factor(), [](double scale) { return Json(scale); });
  if (name == "current_monitor") return map_result(window->current_monitor(), monitor_json);
  if (name == "set_size" || name == "set_position") {
    auto logical = is_logical(args, name);
    if (!logical) return std::unexpected(logical.error());
    double scale = 1.0;
    if (*logical) {
      auto factor = window->scale_factor();
      if (!factor) return std::unexpected(factor.error());
      scale = *factor;
    }
    if (name == "set_size") {
      auto width = number_arg(args, name, "width");
      if (!width) return std::unexpected(width.error());
      auto height = number_arg(args, name, "height");
      if (!height) return std::unexpected(height.error());
      if (*width < 0 || *height < 0) return std::unexpected(invalid_arg(name, "width", "a size cannot be negative"));
      return done(window->set_size(geometry::to_physical(geometry::LogicalSize{*width, *height}, scale)));
    }
    auto x = number_arg(args, name, "x");
    if (!x) return std::unexpected(x.error());
    auto y = number_arg(args, name, "y");
    if (!y) return std::unexpected(y.error());
    return done(window->set_position(geometry::to_physical(geometry::LogicalPosition{*x, *y}, scale)));
  }
  return std::unexpected(not_found_text(command));
}

void PageBridge::emit(std::string event, std::optional<std::string> target, Json payload) {
  main_.post([this, event = std::move(event), target = std::move(target), payload = std::move(payload)] {
    deliver(event, target, payload);
  });
}

void PageBridge::deliver(const std::string& event, const std::optional<std::string>& target, const Json& payload) {
  for (const auto& [id, listener] : listeners_) {
    if (listener.event != event) continue;
    if (target && listener.target && *listener.target != *target) continue;
    run_script_(listener.window_label, event_delivery_script(listener.handler, event, id, payload));
  }
}

bool PageBridge::page_listens(const std::string& window_label, std::string_view event) const {
  for (const auto& [id, listener] : listeners_)
    if (listener.window_label == window_label && listener.event == event &&
        (!listener.target || *listener.target == window_label))
      return true;
  return false;
}

std::stop_token PageBridge::supersede_earlier_calls(const std::string& window_label, const std::string& command) {
  std::stop_source& latest = latest_calls_[{window_label, command}];
  latest.request_stop();
  latest = std::stop_source();
  return latest.get_token();
}

void PageBridge::forget_window(const std::string& window_label) {
  std::erase_if(listeners_, [&](const auto& entry) { return entry.second.window_label == window_label; });
  // Calls of a page that is gone are answered to nobody.
  std::erase_if(latest_calls_, [&](auto& entry) {
    if (entry.first.first != window_label) return false;
    entry.second.request_stop();
    return true;
  });
}

}  // namespace qb::shell::bridge

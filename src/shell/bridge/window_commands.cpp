// The window and monitor commands, and the webview window a page creates.
#include "geometry/geometry.h"
#include "shell/bridge/plugin_commands.h"
#include "shell/shell.h"

namespace qb::shell::bridge {
namespace {

using Result = common::Result<Json>;

Json size_json(geometry::PhysicalSize size) { return Json{{"width", size.width}, {"height", size.height}}; }
Json position_json(geometry::PhysicalPosition position) { return Json{{"x", position.x}, {"y", position.y}}; }

// Takes an optional so that one function serves both kinds of query: a lookup that may find no
// monitor gives null, and a plain Monitor from a list converts on its own. A monitor without a
// name keeps the "name" key, set to null.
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
Result map_result(common::Result<T> result, F to_json) {
  // An error passes through unchanged and `to_json` is not called. For a monitor lookup the value
  // inside the Result is itself an optional, so "no monitor there" reaches monitor_json and
  // becomes null, not an error.
  if (!result) return std::unexpected(result.error());
  return to_json(*result);
}

// Gives the bool queries below a function they can hand to map_result.
Json flag(bool value) { return Json(value); }

// The scale that turns the "unit" of set_size and set_position into
// physical pixels: the window's for "logical" (the page's), 1 for "physical".
common::Result<double> unit_scale(const PluginCall& call) {
  auto unit = call.take(arg::Text{"unit"});
  if (!unit) return std::unexpected(unit.error());
  // Returns before the window is asked, so a call in physical pixels does not depend on the
  // window's scale being known.
  if (*unit == "physical") return 1.0;
  if (*unit != "logical") return std::unexpected(call.invalid_arg("unit", "expected \"logical\" or \"physical\""));
  // A failure to read the scale goes back to the caller, which then leaves the window as it is.
  return call.window->scale_factor();
}

Result all_windows(const PluginCall& call) { return Json(call.shell.window_labels()); }

Result available_monitors(const PluginCall& call) {
  return map_result(call.shell.monitors().available_monitors(), [](const std::vector<geometry::Monitor>& all) {
    // Starts as an array so that an empty list of monitors is sent as [] and not as null.
    Json list = Json::array();
    for (const auto& monitor : all) list.push_back(monitor_json(monitor));
    return list;
  });
}

// Answers null, not an error, when the desktop names no primary monitor.
Result primary_monitor(const PluginCall& call) {
  return map_result(call.shell.monitors().primary_monitor(), monitor_json);
}

Result cursor_position(const PluginCall& call) {
  return map_result(call.shell.monitors().cursor_position(), position_json);
}

Result monitor_from_point(const PluginCall& call) {
  auto point = call.take(arg::Number{"x"}, arg::Number{"y"});
  if (!point) return std::unexpected(point.error());
  // Both coordinates were checked together above, so neither is used unless both are numbers. The
  // casts below cut fractions toward zero: 1919.8 becomes 1919.
  auto [x, y] = *point;
  return map_result(call.shell.monitors().monitor_from_point({static_cast<int32_t>(x), static_cast<int32_t>(y)}),
                    monitor_json);
}

// Fails at one of three steps: no options object, options that do not parse, or a window that
// cannot be made. The first two are faults in the arguments; the last passes on the shell's own
// error. The new window is not described in the answer, which is null.
Result create_webview_window(const PluginCall& call) {
  auto options = call.take(arg::Object{"options"});
  if (!options) return std::unexpected(options.error());
  auto parsed = app_context::window_options_from_json(*options);
  // The parser's text is wrapped as an invalid "options" argument, so the page learns which
  // argument was at fault.
  if (!parsed) return std::unexpected(call.invalid_arg("options", parsed.error()));
  auto created = call.shell.create_window(*parsed);
  if (!created) return std::unexpected(created.error());
  return Json(nullptr);
}

Result show(const PluginCall& call) { return done(call.window->show()); }
// A hide asked for because of a focus loss names the showing that lost it;
// once the window has been shown again since, it would undo that show.
Result hide(const PluginCall& call) {
  // Say the page lost focus during showing 3 and asks to hide with that count. If the window still
  // stands at 3 it is hidden; if it has been shown again and stands at 4, the request is stale and
  // dropped.
  auto shown = call.args.find(kTimesShownKey);
  // Without a count the hide is unconditional.
  if (shown == call.args.end()) return done(call.window->hide());
  // Refuses -1, 3.5 and "3"; a 3 parsed from JSON text is stored as unsigned and passes.
  if (!shown->is_number_unsigned()) return std::unexpected(call.invalid_arg(kTimesShownKey, "expected a count"));
  // A stale hide is answered with null, as the page has done nothing wrong.
  if (shown->get<std::uint64_t>() != call.window->times_shown()) return Json(nullptr);
  return done(call.window->hide());
}
Result set_focus(const PluginCall& call) { return done(call.window->set_focus()); }
Result minimize(const PluginCall& call) { return done(call.window->minimize()); }
Result close(const PluginCall& call) { return done(call.window->close()); }
Result destroy(const PluginCall& call) { return done(call.window->destroy()); }
Result toggle_maximize(const PluginCall& call) { return done(call.window->toggle_maximize()); }
Result start_dragging(const PluginCall& call) { return done(call.window->start_dragging()); }

// The text is turned into a direction before the window is touched, so an unknown one starts no
// drag and is named in the error.
Result start_resize_dragging(const PluginCall& call) {
  auto text = call.take(arg::Text{"direction"});
  if (!text) return std::unexpected(text.error());
  auto direction = resize_direction_from_text(*text);
  if (!direction) return std::unexpected(call.invalid_arg("direction", "unknown direction " + *text));
  return done(call.window->start_resize_dragging(*direction));
}

// This and the four queries after it ask the window itself and can fail, so they go through
// map_result.
Result is_visible(const PluginCall& call) { return map_result(call.window->is_visible(), flag); }
Result is_focused(const PluginCall& call) { return map_result(call.window->is_focused(), flag); }
Result is_maximized(const PluginCall& call) { return map_result(call.window->is_maximized(), flag); }
Result is_minimized(const PluginCall& call) { return map_result(call.window->is_minimized(), flag); }
Result is_see_through(const PluginCall& call) { return map_result(call.window->is_see_through(), flag); }
// Read from the window's options and not asked of the desktop, so this answer, like the two below
// and the title, has no error path.
Result is_always_on_top(const PluginCall& call) { return Json(call.window->options().always_on_top); }
Result is_decorated(const PluginCall& call) { return Json(call.window->options().decorations); }
Result is_resizable(const PluginCall& call) { return Json(call.window->options().resizable); }
// A fixed answer shared by is_closable, is_maximizable, is_minimizable and is_enabled, whatever
// window is asked about.
Result always_true(const PluginCall&) { return Json(true); }
// The fixed answer to is_fullscreen.
Result always_false(const PluginCall&) { return Json(false); }
Result title(const PluginCall& call) { return Json(call.window->options().title); }
// The page is told null for the theme, so it gets an answer but no preference.
Result no_theme(const PluginCall&) { return Json(nullptr); }
// Also answers webview_size: the page is treated as filling the window's inner area.
// inner_position does the same for webview_position.
Result inner_size(const PluginCall& call) { return map_result(call.window->inner_size(), size_json); }
Result outer_size(const PluginCall& call) { return map_result(call.window->outer_size(), size_json); }
Result inner_position(const PluginCall& call) { return map_result(call.window->inner_position(), position_json); }
Result outer_position(const PluginCall& call) { return map_result(call.window->outer_position(), position_json); }
Result scale_factor(const PluginCall& call) {
  // Needs its own lambda: passing `flag` would convert the double to bool and send 1.5 as true.
  return map_result(call.window->scale_factor(), [](double scale) { return Json(scale); });
}
// Null when the window is on no monitor that can be named.
Result current_monitor(const PluginCall& call) { return map_result(call.window->current_monitor(), monitor_json); }

// The unit, both numbers and their sign are checked before the window is changed, so a bad
// argument leaves its size alone.
Result set_size(const PluginCall& call) {
  auto scale = unit_scale(call);
  if (!scale) return std::unexpected(scale.error());
  auto size = call.take(arg::Number{"width"}, arg::Number{"height"});
  if (!size) return std::unexpected(size.error());
  auto [width, height] = *size;
  // Zero is let through; only values below it are refused.
  if (width < 0 || height < 0) return std::unexpected(call.invalid_arg("width", "a size cannot be negative"));
  // With a window scale of 1.5, a logical 800 by 600 becomes 1200 by 900 physical pixels; a size
  // given as physical has scale 1 and keeps its numbers.
  return done(call.window->set_size(geometry::to_physical(geometry::LogicalSize{width, height}, *scale)));
}

// Works as set_size does but has no sign check, because monitors left of or above the origin have
// negative coordinates: logical (-100, 40) at scale 2 becomes (-200, 80).
Result set_position(const PluginCall& call) {
  auto scale = unit_scale(call);
  if (!scale) return std::unexpected(scale.error());
  auto position = call.take(arg::Number{"x"}, arg::Number{"y"});
  if (!position) return std::unexpected(position.error());
  auto [x, y] = *position;
  return done(call.window->set_position(geometry::to_physical(geometry::LogicalPosition{x, y}, *scale)));
}

// Commands that change a window aim only at the caller's own.
constexpr PluginEntry kCommands[] = {
    {"plugin:window|get_all_windows", Aims::Nothing, all_windows},
    {"plugin:window|get_all_webviews", Aims::Nothing, all_windows},
    {"plugin:window|available_monitors", Aims::Nothing, available_monitors},
    {"plugin:window|primary_monitor", Aims::Nothing, primary_monitor},
    {"plugin:window|cursor_position", Aims::Nothing, cursor_position},
    {"plugin:window|monitor_from_point", Aims::Nothing, monitor_from_point},
    {"plugin:webview|create_webview_window", Aims::Nothing, create_webview_window},
    {"plugin:window|show", Aims::AnyWindow, show},
    {"plugin:window|hide", Aims::OwnWindow, hide},
    {"plugin:window|set_focus", Aims::AnyWindow, set_focus},
    {"plugin:window|minimize", Aims::OwnWindow, minimize},
    {"plugin:window|close", Aims::OwnWindow, close},
    {"plugin:window|destroy", Aims::OwnWindow, destroy},
    {"plugin:window|internal_toggle_maximize", Aims::OwnWindow, toggle_maximize},
    {"plugin:window|start_dragging", Aims::OwnWindow, start_dragging},
    {"plugin:window|start_resize_dragging", Aims::OwnWindow, start_resize_dragging},
    {"plugin:window|is_visible", Aims::AnyWindow, is_visible},
    {"plugin:window|is_focused", Aims::AnyWindow, is_focused},
    {"plugin:window|is_maximized", Aims::AnyWindow, is_maximized},
    {"plugin:window|is_minimized", Aims::AnyWindow, is_minimized},
    {"plugin:window|is_see_through", Aims::AnyWindow, is_see_through},
    {"plugin:window|is_always_on_top", Aims::AnyWindow, is_always_on_top},
    {"plugin:window|is_decorated", Aims::AnyWindow, is_decorated},
    {"plugin:window|is_resizable", Aims::AnyWindow, is_resizable},
    {"plugin:window|is_closable", Aims::AnyWindow, always_true},
    {"plugin:window|is_maximizable", Aims::AnyWindow, always_true},
    {"plugin:window|is_minimizable", Aims::AnyWindow, always_true},
    {"plugin:window|is_enabled", Aims::AnyWindow, always_true},
    {"plugin:window|is_fullscreen", Aims::AnyWindow, always_false},
    {"plugin:window|title", Aims::AnyWindow, title},
    {"plugin:window|theme", Aims::AnyWindow, no_theme},
    {"plugin:window|inner_size", Aims::AnyWindow, inner_size},
    {"plugin:window|webview_size", Aims::AnyWindow, inner_size},
    {"plugin:window|outer_size", Aims::AnyWindow, outer_size},
    {"plugin:window|inner_position", Aims::AnyWindow, inner_position},
    {"plugin:window|webview_position", Aims::AnyWindow, inner_position},
    {"plugin:window|outer_position", Aims::AnyWindow, outer_position},
    {"plugin:window|scale_factor", Aims::AnyWindow, scale_factor},
    {"plugin:window|current_monitor", Aims::AnyWindow, current_monitor},
    {"plugin:window|set_size", Aims::OwnWindow, set_size},
    {"plugin:window|set_position", Aims::OwnWindow, set_position},
};

}  // namespace

// The other table of plugin commands is built the same way but with ArgTexts::Full, so the two
// groups must keep their own setting.
PluginGroup window_commands() { return {ArgTexts::Short, kCommands}; }

}  // namespace qb::shell::bridge

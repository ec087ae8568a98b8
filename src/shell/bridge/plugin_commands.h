// The shell's own "plugin:" commands: one table per group, each entry a
// command's full name, the window it aims at and its body. The bridge's
// dispatcher (`run_plugin_command`) finds the entry, takes the aimed window
// and answers the page; the bodies only do the command's work.
//
// Groups: window and monitor commands ("plugin:window|…", also reached as
// "plugin:webview|…", plus "plugin:webview|create_webview_window"), event
// commands ("plugin:event|…"), the app's identity ("plugin:app|…") and the
// desktop services, which answer later:
//
//   "plugin:clipboard-manager|write_text" {text}                     -> null
//   "plugin:dialog|open" {options: {directory: true, multiple: false, defaultPath (optional): the folder
//        it opens at, else the home folder}} -> the folder, or null when cancelled
//   "plugin:opener|open_url" {url}                                   -> null; only URLs in the opener's scope
//   "plugin:autostart|is_enabled" {} -> bool; "…|enable" {}, "…|disable" {} -> null
//   "plugin:updater|check" {}  -> null, or {version, currentVersion, notes, date (null when none)}
//   "plugin:updater|download_and_install" {} -> null once installed; the release of the
//        last check. Meanwhile the calling window gets the event kDownloadProgressEvent
//        with {"event":"Started","data":{"contentLength":N or null}},
//        {"event":"Progress","data":{"chunkLength":N}} and {"event":"Finished","data":{}}.
//   "plugin:process|restart" {} -> never answers when it works: the program starts again.
//   "plugin:process|exit" {code (optional, 0)} -> null, as the program ends at once.
//   "plugin:tray|has_host" {} -> bool: whether the desktop shows the tray icon at all.
#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <variant>

#include "app_context/app_context.h"
#include "common/result.h"
#include "shell/bridge/listeners.h"

namespace qb::shell {
class Shell;
class Window;
}  // namespace qb::shell

namespace qb::shell::bridge {

using Json = nlohmann::ordered_json;

inline constexpr std::string_view kDownloadProgressEvent = "updater://download-progress";

// How a group's argument errors read: window, webview and event commands
// name the command by what follows "|" and tell a missing key from a wrong
// one; the desktop services name it in full and call a missing key a wrong type.
enum class ArgTexts { Short, Full };

// The kinds of argument a body takes, each under its key. A missing text
// or number reads as the group's texts say; a missing integer or object
// reads as a wrong one in every group.
namespace arg {
struct Text { const char* key; using type = std::string; };
struct Number { const char* key; using type = double; };
struct Integer { const char* key; using type = int64_t; };
struct Object { const char* key; using type = Json; };
// Absent or null: none.
struct OptionalText { const char* key; using type = std::optional<std::string>; };
}  // namespace arg

// One call of a plugin command, valid while its body runs.
struct PluginCall {
  Shell& shell;
  const app_context::AppContext& context;
  const std::string& window_label;  // the calling page's window
  std::string_view command;         // its name in the table, "plugin:<group>|<name>"
  ArgTexts texts;
  const Json& args;
  Listeners& listeners;
  // Sends an event to the calling window's page, from any thread.
  std::function<void(std::string event, Json payload)> emit_to_page;
  Window* window = nullptr;  // the aimed window, for commands that aim at one

  // The argument texts the page sees on a bad argument.
  std::string invalid_arg(std::string_view key, std::string_view cause) const;

  // Takes one argument, or several in order: their values, or the first
  // bad one's text.
  common::Result<std::string> take(const arg::Text& wanted) const;
  common::Result<double> take(const arg::Number& wanted) const;
  common::Result<int64_t> take(const arg::Integer& wanted) const;
  common::Result<Json> take(const arg::Object& wanted) const;
  common::Result<std::optional<std::string>> take(const arg::OptionalText& wanted) const;
  template <class... Specs>
    requires(sizeof...(Specs) > 1)
  common::Result<std::tuple<typename Specs::type...>> take(const Specs&... specs) const;
};

template <class... Specs>
  requires(sizeof...(Specs) > 1)
common::Result<std::tuple<typename Specs::type...>> PluginCall::take(const Specs&... specs) const {
  std::tuple<std::optional<typename Specs::type>...> values;
  std::optional<std::string> error;
  auto take_into = [&](const auto& wanted, auto& value) {
    auto taken = take(wanted);
    if (taken) value = std::move(*taken);
    else error = taken.error();
    return taken.has_value();
  };
  [&]<size_t... I>(std::index_sequence<I...>) {
    (take_into(specs, std::get<I>(values)) && ...);
  }(std::index_sequence_for<Specs...>{});
  if (error) return std::unexpected(*error);
  return std::apply([](auto&... value) { return std::tuple(std::move(*value)...); }, values);
}

// The answer to a command that only does something: null, or its error.
common::Result<Json> done(common::Status status);

using PluginReply = std::function<void(common::Result<Json>)>;
// A body that answers before it returns.
using AnswerNow = common::Result<Json> (*)(const PluginCall&);
// A body that answers once through the reply, later and from any thread.
using AnswerLater = void (*)(const PluginCall&, PluginReply);

// Which window a command aims at: none, the one under the optional "label"
// (the caller's by default), or that one only when it is the caller's own.
enum class Aims { Nothing, AnyWindow, OwnWindow };

struct PluginEntry {
  std::string_view command;
  Aims aims;
  std::variant<AnswerNow, AnswerLater> body;
};

struct PluginGroup {
  ArgTexts texts;
  std::span<const PluginEntry> entries;
};

PluginGroup window_commands();   // window_commands.cpp
PluginGroup event_commands();    // event_commands.cpp
PluginGroup app_commands();      // event_commands.cpp
PluginGroup service_commands();  // service_commands.cpp

// The answer to a command nobody answers: "Command <command> not found".
std::string not_found_text(std::string_view command);

// The call's common parts; the dispatcher fills in the rest per call.
struct PluginCallParts {
  Shell& shell;
  const app_context::AppContext& context;
  Listeners& listeners;
  std::function<void(std::string event, Json payload)> emit_to_page;
};

// Runs `command` from the page of `window_label`. An answer-now body's
// result goes to `respond_now` before this returns; an answer-later body's
// reply goes to `respond_later`, which may be called from any thread. A
// command of no group is answered now with "Command … not found".
void run_plugin_command(const PluginCallParts& parts, const std::string& window_label, const std::string& command,
                        const Json& args, const std::function<void(common::Result<Json>)>& respond_now,
                        PluginReply respond_later);

}  // namespace qb::shell::bridge

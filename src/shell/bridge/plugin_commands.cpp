/*
 * Resolves a plugin command to its table entry, finds the window it aims at and runs its body,
 * with shared helpers that check arguments and word the errors. `run_plugin_command` first
 * normalises the name, and the lookup, the call and the error texts all use that form. Bodies then
 * read their arguments through the `take` overloads, which return either a typed value or the text
 * the page will see.
 */
#include "shell/bridge/plugin_commands.h"

#include "shell/shell.h"

namespace qb::shell::bridge {
namespace {

constexpr std::string_view kWebviewPrefix = "plugin:webview|";
constexpr std::string_view kWindowPrefix = "plugin:window|";

// Window commands are reached under the webview's name too, all but the
// one that makes a webview window.
std::string table_name(const std::string& command) {
  // For example, "plugin:webview|x" is looked up as "plugin:window|x", while names outside the
  // webview prefix pass through unchanged.
  if (!command.starts_with(kWebviewPrefix) || command == "plugin:webview|create_webview_window") return command;
  return std::string(kWindowPrefix) + command.substr(kWebviewPrefix.size());
}

// `entry` points into a group's table, not into the temporary `PluginGroup`, so the tables must
// outlive the call.
struct Found {
  const PluginEntry* entry;
  ArgTexts texts;
};

std::optional<Found> find(std::string_view command) {
  // The first match wins, so a command name should appear in one group only.
  for (const PluginGroup& group : {window_commands(), event_commands(), app_commands(), service_commands()})
    for (const PluginEntry& entry : group.entries)
      if (entry.command == command) return Found{&entry, group.texts};
  return std::nullopt;
}

// The optional "label": the window a command aims at, the caller's by default.
common::Result<std::string> target_label(const PluginCall& call) {
  auto it = call.args.find("label");
  // An explicit null counts as absent and selects the caller's window; any other non-string is an
  // error.
  if (it == call.args.end() || it->is_null()) return call.window_label;
  if (!it->is_string()) return std::unexpected(call.invalid_arg("label", "expected a string"));
  return it->get<std::string>();
}

// How a missing key reads: as the group's texts say, or as a wrong value.
enum class Missing { AsGroupSays, AsWrong };

template <class T, class Check>
common::Result<T> typed_arg(const PluginCall& call, const char* key, Missing missing, std::string_view expected,
                            Check is_kind) {
  auto it = call.args.find(key);
  // Only an absent key can get the "missing" text. A key that is present but null falls through to
  // the kind check and reads as a wrong value.
  if (it == call.args.end() && missing == Missing::AsGroupSays && call.texts == ArgTexts::Short)
    return std::unexpected(call.invalid_arg(key, "missing required key " + std::string(key)));
  if (it == call.args.end() || !std::invoke(is_kind, *it)) return std::unexpected(call.invalid_arg(key, expected));
  return it->template get<T>();
}

}  // namespace

std::string not_found_text(std::string_view command) { return "Command " + std::string(command) + " not found"; }

common::Result<Json> done(common::Status status) {
  if (!status) return std::unexpected(status.error());
  return Json(nullptr);
}

std::string PluginCall::invalid_arg(std::string_view key, std::string_view cause) const {
  std::string_view name = command;
  // "plugin:event|listen" shortens to "listen". Without a "|", `find` gives `npos`, adding 1 wraps
  // to 0 and the whole name is kept.
  if (texts == ArgTexts::Short) name = name.substr(name.find('|') + 1);
  return "invalid args `" + std::string(key) + "` for command `" + std::string(name) + "`: " + std::string(cause);
}

common::Result<std::string> PluginCall::take(const arg::Text& wanted) const {
  return typed_arg<std::string>(*this, wanted.key, Missing::AsGroupSays, "expected a string", &Json::is_string);
}

common::Result<double> PluginCall::take(const arg::Number& wanted) const {
  return typed_arg<double>(*this, wanted.key, Missing::AsGroupSays, "expected a number", &Json::is_number);
}

// The check looks at how the number was parsed: 3 is accepted, 3.0 is a floating-point value and
// is refused.
common::Result<int64_t> PluginCall::take(const arg::Integer& wanted) const {
  return typed_arg<int64_t>(*this, wanted.key, Missing::AsWrong, "expected an integer", &Json::is_number_integer);
}

common::Result<Json> PluginCall::take(const arg::Object& wanted) const {
  return typed_arg<Json>(*this, wanted.key, Missing::AsWrong, "expected an object", &Json::is_object);
}

// Does not use `typed_arg`, because absence and null are valid here and give an empty optional.
common::Result<std::optional<std::string>> PluginCall::take(const arg::OptionalText& wanted) const {
  auto it = args.find(wanted.key);
  if (it == args.end() || it->is_null()) return std::optional<std::string>();
  if (!it->is_string()) return std::unexpected(invalid_arg(wanted.key, "expected a string or null"));
  return it->get<std::string>();
}

void run_plugin_command(const PluginCallParts& parts, const std::string& window_label, const std::string& command,
                        const Json& args, const std::function<void(common::Result<Json>)>& respond_now,
                        PluginReply respond_later) {
  const std::string name = table_name(command);
  auto found = find(name);
  if (!found) return respond_now(std::unexpected(not_found_text(name)));
  // `call` refers to the local `name` and to the caller's arguments, so a body that answers later
  // must copy what it needs before it returns.
  PluginCall call{parts.shell, parts.context, window_label, name, found->texts, args, parts.listeners,
                  parts.emit_to_page};

  // Holds a share of the window until the body returns, since `call.window` is only a raw pointer.
  std::shared_ptr<Window> window;
  if (found->entry->aims != Aims::Nothing) {
    auto label = target_label(call);
    if (!label) return respond_now(std::unexpected(label.error()));
    // Checked before the lookup, so a command limited to its own window gives the same refusal
    // whether or not the other label exists.
    if (*label != window_label && found->entry->aims == Aims::OwnWindow)
      return respond_now(std::unexpected(app_context::not_allowed_text(name)));
    window = parts.shell.window(*label);
    if (!window) return respond_now(std::unexpected("window not found: " + *label));
    call.window = window.get();
  }

  // The entry's body type picks the reply path: a direct result is answered here, while the other
  // kind receives `respond_later` and owns it from then on.
  if (auto* now = std::get_if<AnswerNow>(&found->entry->body)) respond_now((*now)(call));
  else std::get<AnswerLater>(found->entry->body)(call, std::move(respond_later));
}

}  // namespace qb::shell::bridge

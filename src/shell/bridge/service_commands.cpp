// The commands of the shell's desktop services.
#include "app_context/opener_scope.h"
#include "shell/bridge/plugin_commands.h"
#include "shell/shell.h"

namespace qb::shell::bridge {
namespace {

using Result = common::Result<Json>;

// Returns a Result rather than a bare unexpected, so both branches of the `? :` replies below have
// one type.
Result failed(std::string text) { return std::unexpected(std::move(text)); }

// Turns one step of a download into an event for the page: a chunk of 4096 bytes becomes
// {"event":"Progress","data":{"chunkLength":4096}}. Fields that belong to another kind are not
// read.
Json progress_json(const DownloadProgress& progress) {
  Json message = Json::object();
  switch (progress.kind) {
    case DownloadProgress::Kind::Started:
      message["event"] = "Started";
      // A default Json is null, so a download of unknown length still carries the contentLength
      // key.
      message["data"] = Json{{"contentLength", progress.content_length ? Json(*progress.content_length) : Json()}};
      break;
    case DownloadProgress::Kind::Progress:
      message["event"] = "Progress";
      message["data"] = Json{{"chunkLength", progress.chunk_length}};
      break;
    case DownloadProgress::Kind::Finished:
      message["event"] = "Finished";
      // Set to an empty object so that the page finds "data" in all three kinds of event.
      message["data"] = Json::object();
      break;
  }
  return message;
}

void write_text(const PluginCall& call, PluginReply reply) {
  auto text = call.take(arg::Text{"text"});
  reply(text ? done(call.shell.clipboard().write_text(*text)) : failed(text.error()));
}

void open_folder_dialog(const PluginCall& call, PluginReply reply) {
  auto options = call.args.find("options");
  const Json none = Json::object();
  const Json& chosen = options != call.args.end() && options->is_object() ? *options : none;
  // Missing keys read as false: {directory: true} passes without "multiple", while absent options,
  // or options that are no object, become {} and are refused here.
  if (chosen.value("directory", false) != true || chosen.value("multiple", false) != false) {
    reply(failed(call.invalid_arg("options", "only one folder can be chosen (directory: true)")));
    return;
  }
  std::optional<std::filesystem::path> start_folder;
  // A null defaultPath counts as none given; any other value that is not text is an error.
  if (auto path = chosen.find("defaultPath"); path != chosen.end() && !path->is_null()) {
    if (!path->is_string()) {
      reply(failed(call.invalid_arg("options", "defaultPath must be a folder's path")));
      return;
    }
    start_folder = path->get<std::string>();
  }
  // The callback holds its own copy of `reply`, so it can still answer after this function has
  // returned.
  call.shell.dialogs().choose_folder(call.window_label, start_folder,
                                     [reply](common::Result<std::optional<std::filesystem::path>> folder) {
                                       // Two layers are unwrapped: a failed dialog gives an error,
                                       // a dialog closed without a choice gives null.
                                       if (!folder)
                                         reply(failed(folder.error()));
                                       else
                                         reply(*folder ? Json((*folder)->string()) : Json(nullptr));
                                     });
}

void open_url(const PluginCall& call, PluginReply reply) {
  auto url = call.take(arg::Text{"url"});
  // The opener gets the URL the scope check hands back, not the page's text. A missing url skips
  // the check, and both failures leave through the same error branch below.
  if (url) url = app_context::url_in_opener_scope(*url, *call.context.permissions);
  reply(url ? done(call.shell.opener().open_url(*url)) : failed(url.error()));
}

void autostart_is_enabled(const PluginCall& call, PluginReply reply) {
  auto enabled = call.shell.autostart().is_enabled();
  // The bool is wrapped by hand because both branches must be a Result.
  reply(enabled ? Result(Json(*enabled)) : failed(enabled.error()));
}

void autostart_enable(const PluginCall& call, PluginReply reply) { reply(done(call.shell.autostart().enable())); }

void autostart_disable(const PluginCall& call, PluginReply reply) {
  reply(done(call.shell.autostart().disable()));
}

void check_for_update(const PluginCall& call, PluginReply reply) {
  // The running version is copied into the callback, which therefore needs nothing from `call`
  // when the check ends later.
  call.shell.updater().check([reply, current = call.context.version](common::Result<std::optional<UpdateInfo>> update) {
    if (!update) {
      reply(failed(update.error()));
      return;
    }
    // The check worked but found no update, which is an answer and not an error.
    if (!*update) {
      reply(Json(nullptr));
      return;
    }
    Json answer = Json::object();
    answer["version"] = (*update)->version;
    answer["currentVersion"] = current;
    answer["notes"] = (*update)->notes;
    // An empty date is sent as null, so the page need not test for empty text.
    answer["date"] = (*update)->date.empty() ? Json(nullptr) : Json((*update)->date);
    reply(answer);
  });
}

// Two callbacks split the work: progress goes to the page as events through a copy of
// emit_to_page, and the final status alone settles the reply.
void download_and_install(const PluginCall& call, PluginReply reply) {
  call.shell.updater().download_and_install(
      [emit = call.emit_to_page](const DownloadProgress& progress) {
        emit(std::string(kDownloadProgressEvent), progress_json(progress));
      },
      [reply](common::Status status) { reply(done(status)); });
}

// The reply is made from the status relaunch returns, so it is sent only if relaunch comes back.
void restart(const PluginCall& call, PluginReply reply) { reply(done(call.shell.relaunch())); }

// Ends the program as the tray menu's quit does: nothing is saved or
// waited for; the answer may not reach the page before the end.
void exit_program(const PluginCall& call, PluginReply reply) {
  auto code = call.args.find("code");
  // Answered before the exit, as nothing after that call can be relied on to run.
  reply(Json(nullptr));
  // Only an integer is taken as the exit code: 3 is used, while 3.5, "3" or a missing code gives
  // 0.
  call.shell.exit(code != call.args.end() && code->is_number_integer() ? code->get<int>() : 0);
}

void tray_has_host(const PluginCall& call, PluginReply reply) {
  call.shell.tray().find_host([reply](bool shown) { reply(Json(shown)); });
}

// No handler here uses call.window, which fits Aims::Nothing in each row. A command that acts on a
// window needs another aim, as in the window commands' table.
constexpr PluginEntry kCommands[] = {
    {"plugin:clipboard-manager|write_text", Aims::Nothing, write_text},
    {"plugin:dialog|open", Aims::Nothing, open_folder_dialog},
    {"plugin:opener|open_url", Aims::Nothing, open_url},
    {"plugin:autostart|is_enabled", Aims::Nothing, autostart_is_enabled},
    {"plugin:autostart|enable", Aims::Nothing, autostart_enable},
    {"plugin:autostart|disable", Aims::Nothing, autostart_disable},
    {"plugin:updater|check", Aims::Nothing, check_for_update},
    {"plugin:updater|download_and_install", Aims::Nothing, download_and_install},
    {"plugin:process|restart", Aims::Nothing, restart},
    {"plugin:process|exit", Aims::Nothing, exit_program},
    {"plugin:tray|has_host", Aims::Nothing, tray_has_host},
};

}  // namespace

// The table has static storage, so the group stays valid after this call even if it only refers to
// the entries.
PluginGroup service_commands() { return {ArgTexts::Full, kCommands}; }

}  // namespace qb::shell::bridge

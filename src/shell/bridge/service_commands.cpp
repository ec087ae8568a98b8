#include "shell/bridge/service_commands.h"

#include "app_context/opener_scope.h"
#include "shell/shell.h"

namespace qb::shell::bridge {
namespace {

using Json = nlohmann::ordered_json;

std::string invalid_arg(std::string_view command, std::string_view key, std::string_view cause) {
  return "invalid args `" + std::string(key) + "` for command `" + std::string(command) + "`: " + std::string(cause);
}

common::Result<std::string> text_arg(const Json& args, std::string_view command, const char* key) {
  auto it = args.find(key);
  if (it == args.end() || !it->is_string()) return std::unexpected(invalid_arg(command, key, "expected a string"));
  return it->get<std::string>();
}

common::Result<Json> failed(std::string text) { return std::unexpected(std::move(text)); }

common::Result<Json> null_or_error(common::Status status) {
  if (!status) return std::unexpected(status.error());
  return Json(nullptr);
}

Json progress_json(const DownloadProgress& progress) {
  Json message = Json::object();
  switch (progress.kind) {
    case DownloadProgress::Kind::Started:
      message["event"] = "Started";
      message["data"] = Json{{"contentLength", progress.content_length ? Json(*progress.content_length) : Json()}};
      break;
    case DownloadProgress::Kind::Progress:
      message["event"] = "Progress";
      message["data"] = Json{{"chunkLength", progress.chunk_length}};
      break;
    case DownloadProgress::Kind::Finished:
      message["event"] = "Finished";
      message["data"] = Json::object();
      break;
  }
  return message;
}

void open_folder_dialog(Shell& shell, const std::string& window_label, std::string_view command, const Json& args,
                        ServiceReply reply) {
  auto options = args.find("options");
  const Json none = Json::object();
  const Json& chosen = options != args.end() && options->is_object() ? *options : none;
  if (chosen.value("directory", false) != true || chosen.value("multiple", false) != false) {
    reply(failed(invalid_arg(command, "options", "only one folder can be chosen (directory: true)")));
    return;
  }
  shell.dialogs().choose_folder(window_label, [reply](common::Result<std::optional<std::filesystem::path>> folder) {
    if (!folder)
      reply(failed(folder.error()));
    else
      reply(*folder ? Json((*folder)->string()) : Json(nullptr));
  });
}

void check_for_update(Shell& shell, const std::string& current_version, ServiceReply reply) {
  shell.updater().check([reply, current = current_version](common::Result<std::optional<UpdateInfo>> update) {
    if (!update) {
      reply(failed(update.error()));
      return;
    }
    if (!*update) {
      reply(Json(nullptr));
      return;
    }
    Json answer = Json::object();
    answer["version"] = (*update)->version;
    answer["currentVersion"] = current;
    answer["notes"] = (*update)->notes;
    answer["date"] = (*update)->date.empty() ? Json(nullptr) : Json((*update)->date);
    reply(answer);
  });
}

}  // namespace

bool run_service_command(Shell& shell, const app_context::AppContext& context, const std::string& window_label,
                         std::string_view command, const Json& args, EmitToPage emit, ServiceReply reply) {
  if (command == "plugin:clipboard-manager|write_text") {
    auto text = text_arg(args, command, "text");
    reply(text ? null_or_error(shell.clipboard().write_text(*text)) : failed(text.error()));
  } else if (command == "plugin:dialog|open") {
    open_folder_dialog(shell, window_label, command, args, std::move(reply));
  } else if (command == "plugin:opener|open_url") {
    auto url = text_arg(args, command, "url");
    if (url) url = app_context::url_in_opener_scope(*url, *context.permissions);
    reply(url ? null_or_error(shell.opener().open_url(*url)) : failed(url.error()));
  } else if (command == "plugin:autostart|is_enabled") {
    auto enabled = shell.autostart().is_enabled();
    reply(enabled ? common::Result<Json>(Json(*enabled)) : failed(enabled.error()));
  } else if (command == "plugin:autostart|enable") {
    reply(null_or_error(shell.autostart().enable()));
  } else if (command == "plugin:autostart|disable") {
    reply(null_or_error(shell.autostart().disable()));
  } else if (command == "plugin:updater|check") {
    check_for_update(shell, context.version, std::move(reply));
  } else if (command == "plugin:updater|download_and_install") {
    shell.updater().download_and_install(
        [emit = std::move(emit)](const DownloadProgress& progress) {
          emit(std::string(kDownloadProgressEvent), progress_json(progress));
        },
        [reply](common::Status status) { reply(null_or_error(status)); });
  } else if (command == "plugin:process|restart") {
    reply(null_or_error(shell.relaunch()));
  } else {
    return false;
  }
  return true;
}

}  // namespace qb::shell::bridge

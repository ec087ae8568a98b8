// The plugin commands of the shell's desktop services, as the pages call them:
//
//   "plugin:clipboard-manager|write_text" {text}                     -> null
//   "plugin:dialog|open" {options: {directory: true, multiple: false}} -> the folder, or null when cancelled
//   "plugin:opener|open_url" {url}                                   -> null; only URLs in the opener's scope
//   "plugin:autostart|is_enabled" {} -> bool; "…|enable" {}, "…|disable" {} -> null
//   "plugin:updater|check" {}  -> null, or {version, currentVersion, notes, date (null when none)}
//   "plugin:updater|download_and_install" {} -> null once installed; the release of the
//        last check. Meanwhile the calling window gets the event kDownloadProgressEvent
//        with {"event":"Started","data":{"contentLength":N or null}},
//        {"event":"Progress","data":{"chunkLength":N}} and {"event":"Finished","data":{}}.
//   "plugin:process|restart" {} -> never answers when it works: the program starts again.
#pragma once

#include <nlohmann/json.hpp>

#include <functional>
#include <string>
#include <string_view>

#include "app_context/app_context.h"
#include "common/result.h"

namespace qb::shell {
class Shell;
}

namespace qb::shell::bridge {

inline constexpr std::string_view kDownloadProgressEvent = "updater://download-progress";

using ServiceReply = std::function<void(common::Result<nlohmann::ordered_json>)>;
// Sends an event to the calling window's page, from any thread.
using EmitToPage = std::function<void(std::string event, nlohmann::ordered_json payload)>;

// Runs `command` for the page of `window_label` when it is one of the
// commands above, answering through `reply` once (on the main thread or
// the service's own); false when it is none of them.
bool run_service_command(Shell& shell, const app_context::AppContext& context, const std::string& window_label,
                         std::string_view command, const nlohmann::ordered_json& args, EmitToPage emit,
                         ServiceReply reply);

}  // namespace qb::shell::bridge

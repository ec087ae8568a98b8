// The program's life: preparing the process, registering the shell's
// services, bringing the launcher to life in the setup step once the event
// loop is ready, and running the loop until the application ends.
#pragma once

#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "analytics/analytics_client.h"
#include "app_context/app_context.h"
#include "app_context/build_settings.h"
#include "app_state/machine_identity.h"
#include "app_state/prompt_manager.h"
#include "enhancer/enhancer.h"
#include "http_client/http_client.h"
#include "launcher/running_app.h"
#include "launcher/single_instance_launch.h"
#include "linux/single_instance.h"

namespace qb::launcher {

// Whether one of the arguments, the program path included, is exactly "--hidden".
bool started_hidden(std::span<char* const> args);

// Registers the shell's services in start-up order (clipboard, updater,
// process, opener, launch at login, global shortcut, dialogs, single
// instance); a later launch then shows the launcher, as the shortcut does,
// and so do those heard before. Stops at the first service that fails.
common::Status register_services(const RunningApp& app, linux::SingleInstance& instance);

// The shared state's files, opened ahead of the setup (see `run`).
using PromptFilesSource = std::function<std::expected<app_state::PromptFiles, app_state::PromptError>()>;

// What the setup needs besides the running application.
struct SetupParts {
  http_client::HttpClient& http;
  enhancer::EnhancerSettings enhancer;
  const app_state::MachineIdentity& machine;
  analytics::AnalyticsFactory make_analytics;
  std::string analytics_token;  // empty: analytics disabled
  PromptFilesSource prompt_files = nullptr;  // empty: the setup opens them itself
};

// A setup step that failed: its display text, and the user's file or
// folder it could not use, when there is one (the start keeps it as it is).
struct SetupFailure {
  std::string text;
  std::optional<std::filesystem::path> file;
  bool operator==(const SetupFailure&) const = default;
};

// Runs once on the main thread when the event loop is ready: the menus and
// the tray, then the services (the focus memory, `PromptManager`,
// `VaultManager`), with which it opens the services gate to the command
// dispatcher behind the recording watch; then the launch report, the
// handler of `main`'s events and the global shortcut; then starts the task
// that places `main` and shows it unless `hidden`. Fails with the first
// step that fails; what was made before stays.
std::expected<void, SetupFailure> setup(const RunningApp& app, const SetupParts& parts, bool hidden);

// Writes "Failed to setup app: " and the failure's text to standard error
// and shows the same in a message window, with the file it names and what
// to do; ends the program with status 1 once that window is closed. Before
// the message, gives up `instance`, so that a launch meanwhile (the file
// mended) starts afresh, and takes the launcher window and the tray icon
// away: no launcher of a failed start is ever shown.
void report_setup_failure(const RunningApp& app, const SetupFailure& failure,
                          std::unique_ptr<linux::SingleInstance> instance);

// Builds the shell from the compiled-in context, with the updater that
// `make_updater` makes; the shell makes `main`, hidden.
using ShellFactory = std::function<common::Result<std::unique_ptr<shell::Shell>>(app_context::AppContext context,
                                                                              shell::UpdaterFactory make_updater)>;

struct Program {
  const app_context::AssetTable& pages;
  ShellFactory make_shell;
  std::string analytics_token = std::string(app_context::kAnalyticsToken);
  std::string analytics_host = std::string(app_context::kAnalyticsApiHost);
  enhancer::EnhancerSettings enhancer{std::string(app_context::kEnhancerApiBase)};
  // Changes the compiled-in context before the shell and its updater are
  // made from it (a test build's own version and update source); none
  // keeps it as it is.
  std::function<void(app_context::AppContext&)> adjust_context = nullptr;
};

// The whole process: claims the single instance (a later launch ends
// there), loads ".env", builds the context on a thread with an
// 8 MiB stack, builds the shell, registers the shell's services and the
// services gate and runs the event loop with the setup. The shared state's
// files and the HTTP client are made on a thread of their own while the
// shell starts its window and web process; the setup waits for them in its
// place, so the order of the setup's steps and of its failures stays. Ends the process with
// the loop's exit status, or with 101 when the context or the application
// cannot be built and 1 when the setup fails (`report_setup_failure`).
[[noreturn]] void run(int argc, char** argv, const Program& program);

}  // namespace qb::launcher

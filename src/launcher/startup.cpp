/*
 * Takes the process from its arguments to the exit status of the event loop. `run` claims the
 * instance, loads the environment and builds the context, then opens the settings files and makes
 * the HTTP client on other threads while the shell is built. The loop calls `setup`, which
 * connects menus, tray, services, commands and window events, each step using what earlier ones
 * made. A failed step comes back as a `SetupFailure` for `report_setup_failure` to show. Handlers
 * keep copies of `RunningApp`, whose references stay valid because `run` ends the process instead
 * of returning.
 */
#include "launcher/startup.h"

#include <pthread.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <future>

#include "analytics/backend_events.h"
#include "analytics/mixpanel_client.h"
#include "app_state/prompt_manager.h"
#include "commands/app_services.h"
#include "commands/commands.h"
#include "common/diagnostics.h"
#include "http_client/http_client.h"
#include "launcher/app_menus.h"
#include "launcher/dotenv.h"
#include "launcher/recording_watch.h"
#include "launcher/single_instance_launch.h"
#include "launcher/window_placement.h"
#include "launcher/window_visibility.h"
#include "linux/xdg_paths.h"
#include "paths/paths.h"
#include "updater/updater.h"
#include "vault_manager/vault_manager.h"

namespace qb::launcher {
namespace {

using shell::Service;

// This is 8,388,608 bytes. The error text for a failed thread creation names the size as well, so
// the two change together.
constexpr size_t kContextStackBytes = 8 * 1024 * 1024;
constexpr int kSetupFailureStatus = 1;

// A working directory that cannot be found skips the load, and the result of the load is dropped,
// so neither stops the start.
void load_environment_file() {
  std::error_code error;
  const auto folder = std::filesystem::current_path(error);
  if (error) return;
  (void)load_dotenv(folder);
}

// Carries the input and the result through the thread's single `void*`. It lives on the stack of
// the function that starts the thread, so that function must join before it reads `context` or
// returns.
struct ContextJob {
  const app_context::AssetTable* pages;
  common::Result<app_context::AppContext> context;
};

// The generated context code nests deeply, hence a thread with a large stack.
app_context::AppContext build_context_on_own_thread(const app_context::AssetTable& pages) {
  // Starts as an empty error, which the thread overwrites before the join returns.
  ContextJob job{&pages, std::unexpected(std::string())};
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  pthread_attr_setstacksize(&attributes, kContextStackBytes);
  pthread_t thread;
  const int created = pthread_create(
      &thread, &attributes,
      [](void* data) -> void* {
        auto* job = static_cast<ContextJob*>(data);
        job->context = app_context::build_app_context(*job->pages);
        return nullptr;
      },
      &job);
  pthread_attr_destroy(&attributes);
  // `pthread_create` returns its error number, and on failure `thread` has no defined value, so it
  // must not be named or joined.
  if (created != 0) {
    common::log_error_line("unable to create thread with 8MiB stack");
    end_process(kBuildFailureStatus);
  }
  pthread_setname_np(thread, "app-context");
  pthread_join(thread, nullptr);
  if (!job.context) {
    common::log_error_line("The generated application context failed during its creation: " + job.context.error());
    end_process(kBuildFailureStatus);
  }
  return std::move(*job.context);
}

// The window is placed before it is shown, so it appears where it belongs. A hidden start still
// places it, ready for the first time it is shown, and then only sets the toggle label.
void start_up_task(const RunningApp& app, shell::Window& main, const app_state::PromptManager& manager, bool hidden) {
  position_window_on_current_screen(app.shell, main, manager);
  if (!hidden) return ensure_main_window_visible(app, main);
  update_toggle_label(app.shell, false);
}

std::unexpected<SetupFailure> failed(std::string text, std::optional<std::filesystem::path> file = std::nullopt) {
  return std::unexpected(SetupFailure{std::move(text), std::move(file)});
}

// The file the shared state could not use: the legacy database beside the
// settings, the configuration folder itself, or else the settings file.
std::optional<std::filesystem::path> unusable_file(const paths::PathResolver& resolver,
                                                   const app_state::PromptError& error) {
  // Resolving the paths can fail too. Then no file is named, and `what_to_do` gives its general
  // advice.
  auto paths = paths::resolve_config_paths(resolver);
  if (!paths) return std::nullopt;
  switch (error.kind()) {
    case app_state::PromptError::Kind::Database: return paths->config_dir / "quillbeacon.db";
    case app_state::PromptError::Kind::Io: return paths->config_dir;
    default: return paths->settings_file;
  }
}

std::string what_to_do(const SetupFailure& failure) {
  if (!failure.file) return "Start Quillbeacon again once the cause is mended.";
  return "Quillbeacon has left " + failure.file->string() +
         " as it is. Correct it, or move it elsewhere to start without it, then start Quillbeacon again.";
}

std::expected<void, SetupFailure> install_menus_and_tray(const RunningApp& app, bool hidden) {
  shell::Shell& shell = app.shell;
  if (auto installed = shell.menus().set_app_menu(application_menu()); !installed) return failed(installed.error());
  // Both tray handlers are set before the icon is created, so the first click already finds them.
  shell.tray().on_menu_event([app](const std::string& item_id) { handle_tray_menu_item(app, item_id); });
  shell.tray().on_click([app](const shell::TrayClick& click) { handle_tray_click(app, click); });
  if (auto created = shell.tray().create(tray_icon()); !created) return failed(created.error());

  // Sets the label ahead of the start-up task: a start with `--hidden` passes false here, an
  // ordinary one true.
  update_toggle_label(shell, !hidden);
  shell.menus().on_menu_event([app](const std::string& item_id) { handle_app_menu_item(app, item_id); });
  // Hands over a predicate, not its present value, since recording starts and stops long after the
  // setup.
  shell.menus().hold_accelerators_while([app] { return shortcut_recording(app); });
  return {};
}

}  // namespace

bool started_hidden(std::span<char* const> args) {
  // Whole arguments are compared, so `--hidden=1` does not count. The null test comes first
  // because `strcmp` needs a real string.
  return std::any_of(args.begin(), args.end(), [](const char* arg) { return arg && std::strcmp(arg, "--hidden") == 0; });
}

common::Status register_services(const RunningApp& app, linux::SingleInstance& instance) {
  for (Service service : {Service::Clipboard, Service::Updater, Service::Process, Service::Opener, Service::Autostart,
                          Service::GlobalShortcut, Service::Dialogs, Service::SingleInstance})
    if (auto registered = app.shell.register_service(service); !registered)
      return std::unexpected(std::string(shell::service_name(service)) + ": " + registered.error());
  // Reached only when each service has registered. The later launch's arguments are dropped, so
  // one made with `--hidden` still shows the launcher.
  instance.on_second_launch([app](std::vector<std::string>) { post_show_main_window(app); });
  return {};
}

std::expected<void, SetupFailure> setup(const RunningApp& app, const SetupParts& parts, bool hidden) {
  shell::Shell& shell = app.shell;
  (void)shell.activation().set_accessory_policy();
  (void)shell.activation().set_dock_visible(false);
  if (auto installed = install_menus_and_tray(app, hidden); !installed) return installed;

  // The shell outlives everything that sends events through it.
  std::shared_ptr<shell::EventSink> events(std::shared_ptr<shell::EventSink>(), &shell);
  auto files =
      parts.prompt_files ? parts.prompt_files() : app_state::PromptManager::open_files(shell.paths(), parts.machine);
  if (!files) return failed(files.error().message(), unusable_file(shell.paths(), files.error()));
  const app_state::PromptManager manager = app_state::PromptManager::start(
      std::move(*files), {shell.paths(), events, app.runtime, parts.machine, parts.make_analytics, parts.analytics_token});
  // Without a stored shortcut the default one is used. It is registered further down, once the
  // gate is open and the window has its event handler.
  const std::string shortcut = manager.get_global_shortcut().value_or(config_store::kDefaultShortcut);

  auto vault = vault_manager::VaultManager::create(shell, manager.config_store());
  // Passes on the configured vault path, so that the message can tell the user which folder to
  // look at.
  if (!vault) return failed(vault.error().message(), manager.config_store().get_vault_path());
  // Commands reach the launcher through these callbacks, each of which holds its own copy of
  // `app`.
  auto services = std::make_shared<commands::AppServices>(commands::AppServices{
      .shell = shell,
      .runtime = app.runtime,
      .http = parts.http,
      .enhancer = parts.enhancer,
      .prompts = manager,
      .vault = *vault,
      .previous_app = {},
      .register_global_shortcut = [app](const std::string& keys) { return register_global_shortcut(app, keys); },
      .hold_quit = [app](const std::string& label, bool held) { app.quitting.hold(label, held); },
      .quit = [app] { request_quit(app); },
  });
  auto dispatcher = std::make_shared<commands::Dispatcher>(commands::command_table(), services);
  // Opening dispatches the waiting calls on this thread before it returns, so `services` must be
  // complete by now. They pass through the recording watch too, so a recording begun during the
  // start is noted.
  app.services.open(services, std::make_shared<RecordingWatch>(dispatcher, shell, manager));

  // Posted, so the report does not hold up the setup. The task captures `manager` by value because
  // it may run after `setup` has returned.
  app.runtime.post([manager] { report_app_launched(*manager.analytics(), manager.get_distinct_id()); });

  auto main = shell.window(kMainWindow);
  if (!main) return failed("Main window not found");
  // The handler is in place before the task that moves and shows the window is posted, so it hears
  // the events which that task causes.
  main->on_event(main_window_event_handler(app, main, manager));
  (void)register_global_shortcut(app, shortcut);
  app.runtime.post([app, main, manager, hidden] { start_up_task(app, *main, manager, hidden); });
  // What changed in the folder while the program was closed, behind the
  // first frames; searches answer from the stored cache meanwhile. With no
  // vault chosen yet there is nothing to bring in line.
  if (vault->vault_path()) app.runtime.post([vault = *vault] { vault.reconcile_in_background(); });
  return {};
}

void report_setup_failure(const RunningApp& app, const SetupFailure& failure,
                          std::unique_ptr<linux::SingleInstance> instance) {
  const std::string line = "Failed to setup app: " + failure.text;
  common::log_error_line(line);
  // The message says to start again once the cause is mended: that start
  // claims the instance afresh and reads the corrected file, instead of
  // being handed to this process, which has no launcher that could answer.
  instance.reset();
  shell::Shell& shell = app.shell;
  // The result is dropped, because the message must appear whether or not the window could be
  // destroyed.
  if (auto main = shell.window(kMainWindow)) (void)main->destroy();
  shell.tray().remove();
  // The exit is requested from the closing callback, so the loop keeps running while the message
  // is open. `shell` can be captured by reference because it lives until the process ends.
  shell.dialogs().show_error("Quillbeacon could not start", line + "\n\n" + what_to_do(failure),
                             [&shell] { shell.exit(kSetupFailureStatus); });
}

void run(int argc, char** argv, const Program& program) {
  const std::span<char* const> args(argv, static_cast<size_t>(argc));
  auto instance = claim_single_instance(args);
  // Before any thread but the instance's listener, which reads no
  // environment, so the whole process sees the variables.
  load_environment_file();
  const bool hidden = started_hidden(args);

  app_context::AppContext context = build_context_on_own_thread(program.pages);
  // Must come before the configuration paths and the updater's settings, which are both derived
  // from `context`.
  if (program.adjust_context) program.adjust_context(context);
  // Both shells keep the settings in the XDG configuration folder.
  const linux::XdgPathResolver config_paths(context.identifier, {});
  const app_state::MachineIdFile machine;
  runtime::Runtime runtime;
  // Uses its own path resolver because the shell, whose `paths()` the setup would use, does not
  // exist yet. The task refers to locals of `run`, so these must outlive it.
  auto opened =
      std::async(std::launch::async, [&] { return app_state::PromptManager::open_files(config_paths, machine); });
  auto http_made = std::async(std::launch::async, [&] { return http_client::HttpClient::create(runtime); });

  // The shell owns the updater; the HTTP client reaches it once it is made.
  updater::HttpUpdater* http_updater = nullptr;
  // The updater's settings are computed here and captured by value, since `context` is moved into
  // the shell factory below. The shell gets ownership of the updater, while `http_updater` keeps a
  // plain pointer for handing over the client later.
  auto make_updater = [&http_updater, config = updater::updater_config(context)](shell::MainThread& main) {
    auto made = std::make_unique<updater::HttpUpdater>(config, main);
    http_updater = made.get();
    return made;
  };
  auto built = program.make_shell(std::move(context), make_updater);
  // Ending the process here also skips the destructors of the two futures, which would wait for
  // their tasks to finish.
  if (!built) build_failed(built.error());
  shell::Shell& shell = **built;

  // Waits for the client's thread. The shell's result is checked first, so if both fail, the
  // shell's error is the one reported.
  auto http = http_made.get();
  if (!http) build_failed(http.error());
  // Still null when the shell factory did not call `make_updater`.
  if (http_updater) http_updater->use_http_client(*http);
  // The gate and the later dispatcher get the same table, so a name accepted while waiting is
  // judged by the same list afterwards.
  auto gate = std::make_shared<ServicesGate>(commands::command_table());
  Quitting quitting(shell);
  const RunningApp app{shell, runtime, *gate, quitting};
  if (auto registered = register_services(app, *instance); !registered) build_failed(registered.error());
  shell.set_command_dispatcher(gate);

  analytics::AnalyticsEndpoint analytics;
  analytics.host = program.analytics_host;
  // The lambdas capture locals of `run` by reference. A future gives up its result once, so
  // `prompt_files` may be called only once, as `setup` does.
  const SetupParts parts{**http,
                         program.enhancer,
                         machine,
                         [&](const std::string& token) -> std::shared_ptr<analytics::AnalyticsClient> {
                           return analytics::MixpanelClient::create(token, analytics, *http, runtime);
                         },
                         program.analytics_token, [&] { return opened.get(); }};
  const int status = shell.run([&] {
    // `instance` is moved out only on failure. Otherwise it stays in `run` and holds the claim
    // until the process ends.
    if (auto done = setup(app, parts, hidden); !done) report_setup_failure(app, done.error(), std::move(instance));
  });
  // Ends without unwinding, so the shell, the runtime and the gate are not destroyed while tasks
  // may still refer to them.
  end_process(status);
}

}  // namespace qb::launcher

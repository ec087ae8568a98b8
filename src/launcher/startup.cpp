#include "launcher/startup.h"

#include <pthread.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <future>

#include "analytics/backend_events.h"
#include "analytics/mixpanel_client.h"
#include "common/diagnostics.h"
#include "http_client/http_client.h"
#include "commands/app_handle.h"
#include "launcher/app_menus.h"
#include "commands/commands.h"
#include "launcher/dotenv.h"
#include "launcher/recording_watch.h"
#include "launcher/window_placement.h"
#include "launcher/window_visibility.h"
#include "platform/linux/xdg_paths.h"
#include "prompts/prompt_manager.h"
#include "vault_manager/vault_manager.h"

namespace qb::lib {
namespace {

using platform::Service;

constexpr size_t kContextStackBytes = 8 * 1024 * 1024;
constexpr int kBuildFailureStatus = 101;
constexpr int kSetupFailureStatus = 1;

// Ends the process at once: tasks still waiting for the main thread, whose
// loop has stopped, are not waited for.
[[noreturn]] void end_process(int status) {
  std::fflush(nullptr);
  std::_Exit(status);
}

void load_environment_file() {
  std::error_code error;
  const auto folder = std::filesystem::current_path(error);
  if (error) return;
  (void)load_dotenv(folder);
}

struct ContextJob {
  const platform::AssetTable* pages;
  platform::Result<platform::AppContext> context;
};

// The generated context code nests deeply, hence a thread with a large stack.
platform::AppContext build_context_on_own_thread(const platform::AssetTable& pages) {
  ContextJob job{&pages, std::unexpected(std::string())};
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  pthread_attr_setstacksize(&attributes, kContextStackBytes);
  pthread_t thread;
  const int created = pthread_create(
      &thread, &attributes,
      [](void* data) -> void* {
        auto* job = static_cast<ContextJob*>(data);
        job->context = platform::build_app_context(*job->pages);
        return nullptr;
      },
      &job);
  pthread_attr_destroy(&attributes);
  if (created != 0) {
    log_error_line("unable to create thread with 8MiB stack");
    end_process(kBuildFailureStatus);
  }
  pthread_setname_np(thread, "app-context");
  pthread_join(thread, nullptr);
  if (!job.context) {
    log_error_line("The generated application context failed during its creation: " + job.context.error());
    end_process(kBuildFailureStatus);
  }
  return std::move(*job.context);
}

[[noreturn]] void build_failed(const std::string& cause) {
  log_error_line("Failed to build the application: " + cause);
  end_process(kBuildFailureStatus);
}

void start_up_task(const RunningApp& app, platform::Window& main, const PromptManager& manager, bool hidden) {
  position_window_on_current_screen(app.shell, main, manager);
  if (!hidden) return ensure_main_window_visible(app, main);
  if (auto controls = app.state.get<VisibilityControls>()) update_toggle_label(*controls, false);
}

std::expected<void, std::string> install_menus_and_tray(const RunningApp& app, bool hidden) {
  platform::Shell& shell = app.shell;
  if (auto installed = shell.menus().set_app_menu(application_menu()); !installed)
    return std::unexpected(installed.error());
  shell.tray().on_menu_event([app](const std::string& item_id) { handle_tray_menu_item(app, item_id); });
  shell.tray().on_click([app](const platform::TrayClick& click) { handle_tray_click(app, click); });
  if (auto created = shell.tray().create(tray_icon()); !created) return std::unexpected(created.error());

  auto controls = std::make_shared<VisibilityControls>(shell.menus(), shell.tray());
  update_toggle_label(*controls, !hidden);
  app.state.manage(controls);
  shell.menus().on_menu_event([app](const std::string& item_id) { handle_app_menu_item(app, item_id); });
  shell.menus().hold_accelerators_while([app] { return shortcut_recording(app); });
  return {};
}

}  // namespace

bool started_hidden(std::span<char* const> args) {
  return std::any_of(args.begin(), args.end(), [](const char* arg) { return arg && std::strcmp(arg, "--hidden") == 0; });
}

platform::Status register_services(const RunningApp& app) {
  app.shell.on_second_instance([app](std::vector<std::string>) { spawn_show_main_window(app); });
  for (Service service : {Service::Clipboard, Service::Updater, Service::Process, Service::Opener, Service::Autostart,
                          Service::GlobalShortcut, Service::Dialogs, Service::SingleInstance})
    if (auto registered = app.shell.register_service(service); !registered)
      return std::unexpected(std::string(platform::service_name(service)) + ": " + registered.error());
  return {};
}

std::expected<void, std::string> setup(const RunningApp& app, const SetupParts& parts, bool hidden) {
  platform::Shell& shell = app.shell;
  (void)shell.activation().set_accessory_policy();
  (void)shell.activation().set_dock_visible(false);
  if (auto installed = install_menus_and_tray(app, hidden); !installed) return installed;
  app.state.manage(std::make_shared<PreviousApp>());

  // The shell outlives everything that sends events through it.
  std::shared_ptr<platform::EventSink> events(std::shared_ptr<platform::EventSink>(), &shell);
  auto files = parts.prompt_files ? parts.prompt_files() : PromptManager::open_files(shell.paths(), parts.machine);
  if (!files) return std::unexpected(files.error().message());
  const PromptManager manager = PromptManager::start(
      std::move(*files), {shell.paths(), events, app.runtime, parts.machine, parts.make_analytics, parts.analytics_token});
  const std::string shortcut = manager.get_global_shortcut().value_or(kDefaultShortcut);
  app.state.manage(std::make_shared<PromptManager>(manager));

  auto vault = VaultManager::create(shell, manager.config_store());
  if (!vault) return std::unexpected(vault.error().message());
  app.state.manage(std::make_shared<VaultManager>(*vault));

  app.runtime.post([manager] { report_app_launched(*manager.analytics(), manager.get_distinct_id()); });

  auto main = shell.window(kMainWindow);
  if (!main) return std::unexpected("Main window not found");
  main->on_event(main_window_event_handler(app, main, manager));
  (void)register_global_shortcut(app, shortcut);
  app.runtime.post([app, main, manager, hidden] { start_up_task(app, *main, manager, hidden); });
  return {};
}

void run(int argc, char** argv, const Program& program) {
  // Before any thread exists, so the whole process sees the variables.
  load_environment_file();
  const bool hidden = started_hidden({argv, static_cast<size_t>(argc)});

  platform::AppContext context = build_context_on_own_thread(program.pages);
  // Both shells keep the settings in the XDG configuration folder.
  const platform::XdgPathResolver config_paths(context.identifier, {});
  const MachineIdFile machine;
  Runtime runtime;
  auto opened = std::async(std::launch::async, [&] { return PromptManager::open_files(config_paths, machine); });
  auto http_made = std::async(std::launch::async, [&] { return HttpClient::create(runtime); });

  auto built = program.make_shell(std::move(context));
  if (!built) build_failed(built.error());
  platform::Shell& shell = **built;

  auto http = http_made.get();
  if (!http) build_failed(http.error());
  shell.updater().use_http_client(*http);
  ManagedState state;
  const RunningApp app{shell, state, runtime};
  if (auto registered = register_services(app); !registered) build_failed(registered.error());

  AppHandle handle{shell, **http, program.enhancer,
                   [app](const std::string& shortcut) { return register_global_shortcut(app, shortcut); }};
  auto commands = std::make_shared<Dispatcher>(command_table(), state, runtime, &handle);
  shell.set_command_dispatcher(std::make_shared<RecordingWatch>(commands, app));

  AnalyticsEndpoint analytics;
  analytics.host = program.analytics_host;
  const SetupParts parts{machine,
                         [&](const std::string& token) -> std::shared_ptr<AnalyticsClient> {
                           return MixpanelClient::create(token, analytics, *http, runtime);
                         },
                         program.analytics_token, [&] { return opened.get(); }};
  const int status = shell.run([&] {
    if (auto done = setup(app, parts, hidden); !done) {
      log_error_line("Failed to setup app: " + done.error());
      shell.exit(kSetupFailureStatus);
    }
  });
  end_process(status);
}

}  // namespace qb::lib

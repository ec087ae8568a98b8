/*
 * Runs the launcher's setup on a headless shell and lets tests wait for the work it starts. The
 * constructor points HOME at a temporary folder and the destructor puts the old environment back.
 * `run_setup` fills the services gate, which page commands reach only after `use_commands`. Tests
 * act on the shell, call one of the settling methods, and then read the window, the menus or the
 * operation log; reading earlier may show the state before the action.
 */
#include "launcher/launcher_fixture.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <thread>

#include "commands/commands.h"
#include "launcher/app_menus.h"
#include "launcher/startup.h"
#include "launcher/window_visibility.h"
#include "linux/xdg_paths.h"
#include "support/recording_event_sink.h"

namespace qb::test {
namespace {

app_context::AppContext app_context() {
  // Static, so the table outlives every context built from it.
  static const app_context::AssetTable no_pages({}, {}, {});
  auto context = app_context::build_app_context(no_pages);
  EXPECT_TRUE(context) << context.error();
  return *context;
}

// No value means that the variable was not set, so it is removed again, not left empty.
void restore(const char* name, const std::optional<std::string>& value) {
  if (value) ::setenv(name, value->c_str(), 1);
  else ::unsetenv(name);
}

// Searches depth first and returns "" if no ordinary item has the id. Separators and submenus with
// that id do not count, though a submenu's children are searched.
std::string item_text(const shell::Menu& menu, const std::string& id) {
  for (const auto& item : menu) {
    if (item.id == id && item.kind == shell::MenuItem::Kind::Item) return item.text;
    if (auto text = item_text(item.children, id); !text.empty()) return text;
  }
  return "";
}

}  // namespace

bool in_order(const Lines& log, const Lines& expected) {
  auto next = log.begin();
  for (const auto& entry : expected) {
    next = std::find(next, log.end(), entry);
    if (next == log.end()) return false;
    // Moves past the match so that one log entry cannot serve twice: {a, b, a} contains {a, a} in
    // order but not {b, b}. An empty `expected` is found in any log.
    ++next;
  }
  return true;
}

geometry::Monitor unnamed_monitor(int32_t x, int32_t y, uint32_t width, uint32_t height) {
  // A monitor of 1920 by 1080 at 0,0 gets a work area that starts at 0,25 and is 1055 high. The
  // height is unsigned, so it must be at least 25 or the subtraction wraps round.
  return {std::nullopt, {x, y}, {width, height}, {{x, y + 25}, {width, height - 25}}, 1.0};
}

geometry::Monitor named_monitor(std::string name, int32_t x, int32_t y, uint32_t width, uint32_t height) {
  geometry::Monitor monitor = unnamed_monitor(x, y, width, height);
  monitor.name = std::move(name);
  return monitor;
}

LauncherFixture::LauncherFixture()
    : shell_(app_context()),
      gate_(std::make_shared<launcher::ServicesGate>(commands::command_table())),
      app_{shell_, runtime_, *gate_, quitting_} {
  saved_home_ = linux::process_env("HOME");
  saved_xdg_ = linux::process_env("XDG_CONFIG_HOME");
  ::setenv("HOME", home_.path().c_str(), 1);
  ::unsetenv("XDG_CONFIG_HOME");
  shell_.set_monitors({named_monitor("DP-1", 0, 0, 1920, 1080)});
  shell_.set_cursor({600, 500});
  auto http = http_client::HttpClient::create(runtime_);
  // The fatal ASSERT macros return from the function, which GoogleTest does not support in a
  // constructor.
  EXPECT_TRUE(http);
  if (http) http_ = *http;
}

// The dispatcher goes first so that pages can start no more commands. The runtime is shut down
// before the environment is restored, since changing it while another thread reads it is a data
// race.
LauncherFixture::~LauncherFixture() {
  shell_.set_command_dispatcher(nullptr);
  runtime_.shutdown();
  restore("HOME", saved_home_);
  restore("XDG_CONFIG_HOME", saved_xdg_);
}

void LauncherFixture::use_commands() { shell_.set_command_dispatcher(gate_); }

launcher::SetupParts LauncherFixture::setup_parts(analytics::AnalyticsFactory make_analytics,
                                                  launcher::PromptFilesSource files) {
  return {*http_, enhancer::EnhancerSettings{"http://127.0.0.1:9"}, no_machine_id_, std::move(make_analytics), "token",
          std::move(files)};
}

app_state::PromptManager LauncherFixture::start_manager() {
  RecordingAnalyticsFactory factory(analytics_);
  auto manager = app_state::PromptManager::initialize(
      {shell_.paths(), std::make_shared<RecordingEventSink>(), runtime_, no_machine_id_, factory.factory(), "token"});
  EXPECT_TRUE(manager) << manager.error().message();
  return *manager;
}

std::expected<void, launcher::SetupFailure> LauncherFixture::run_setup(bool hidden) {
  RecordingAnalyticsFactory factory(analytics_);
  std::expected<void, launcher::SetupFailure> result;
  // Returns only after the lambda has run, which is why the lambda may refer to the local `result`
  // and `factory`.
  shell_.main_thread().run_and_wait(
      [&] { result = setup(app_, setup_parts(factory.factory()), hidden); });
  return result;
}

void LauncherFixture::settle() {
  // One worker runs the tasks in order; what they post to the main thread
  // is queued before the drain, and what a main-thread task posts (the
  // shortcut's toggle posts the activation) before the second one.
  for (int pass = 0; pass < 2; ++pass) {
    runtime_.run_and_wait([] {});
    shell_.drain();
  }
}

void LauncherFixture::settle_past_delays() {
  settle();
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (runtime_.delayed_tasks_pending() > 0) {
    // Leaves the method with a failure at the time limit, so a stuck task cannot hang the whole
    // run.
    ASSERT_LT(std::chrono::steady_clock::now(), limit) << "a delayed task never ran";
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  // The delayed tasks may have posted work of their own, which this second pass runs.
  settle();
}

std::optional<int> LauncherFixture::wait_for_exit() {
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!shell_.exit_code() && std::chrono::steady_clock::now() < limit)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  // Still empty if the time ran out, so a caller's comparison with a status fails there.
  return shell_.exit_code();
}

std::vector<std::string> LauncherFixture::ops(std::string_view prefix) const {
  std::vector<std::string> found;
  for (auto& op : shell_.operations())
    if (op.starts_with(prefix)) found.push_back(op);
  return found;
}

// A missing window and a failed query both count as not visible, so false does not prove that the
// window exists.
bool LauncherFixture::main_visible() {
  auto window = main();
  auto visible = window ? window->is_visible() : common::Result<bool>(false);
  return visible && *visible;
}

ToggleTexts LauncherFixture::toggle_texts() const {
  auto tray = shell_.tray_icon();
  // Without a tray icon the first text is empty, which matches neither the show nor the hide
  // texts.
  return {tray ? item_text(tray->menu, launcher::kTrayToggleId) : "",
          item_text(shell_.app_menu(), launcher::kMenuToggleId)};
}

}  // namespace qb::test

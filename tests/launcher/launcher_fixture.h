// The launcher on the headless shell, for tests of the start-up, the window
// tasks, the menus and the shortcut: a fresh home folder, one monitor with
// the pointer on it, a runtime with one worker (so `settle` can wait for
// every task started so far) and recording analytics.
#pragma once

#include <gtest/gtest.h>

#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app_state/machine_identity.h"
#include "app_state/prompt_manager.h"
#include "http_client/http_client.h"
#include "launcher/running_app.h"
#include "launcher/startup.h"
#include "shell/headless/headless_shell.h"
#include "support/captured_lines.h"
#include "support/recording_analytics.h"
#include "support/temp_dir.h"

namespace qb::test {

using Lines = std::vector<std::string>;

// Whether `expected` occurs in `log` in this order, other entries between.
bool in_order(const Lines& log, const Lines& expected);

// A monitor without name at `x`, `y`, with a work area that leaves out a
// bar of 25 pixels at the top.
geometry::Monitor unnamed_monitor(int32_t x, int32_t y, uint32_t width, uint32_t height);
geometry::Monitor named_monitor(std::string name, int32_t x, int32_t y, uint32_t width, uint32_t height);

// The texts of the tray and the application-menu toggle items.
using ToggleTexts = std::pair<std::string, std::string>;
inline const ToggleTexts kHideTexts{"Hide Quillbeacon", "Hide Quillbeacon"};
inline const ToggleTexts kShowTexts{"Show Quillbeacon", "Show Quillbeacon"};

class LauncherFixture : public ::testing::Test {
 protected:
  LauncherFixture();
  ~LauncherFixture() override;

  // Puts the services gate into the shell as the start-up does, so pages
  // can call the commands once the setup has opened it.
  void use_commands();
  // The services the setup made, or null.
  std::shared_ptr<commands::AppServices> services() const { return gate_->services(); }
  // The shared state alone, for tests that need no setup.
  app_state::PromptManager start_manager();
  // What `run` hands the setup, with the given analytics and files.
  launcher::SetupParts setup_parts(analytics::AnalyticsFactory make_analytics,
                                   launcher::PromptFilesSource files = nullptr);
  // The setup as the shell runs it: on the main thread.
  std::expected<void, launcher::SetupFailure> run_setup(bool hidden);
  // Waits until the tasks started so far, and what they posted to the main
  // thread, have run.
  void settle();
  // Settles, waits until every delayed task (the debounced saves) has run,
  // and settles again.
  void settle_past_delays();
  // The shell's exit status once something ended it (a quit ends it from a
  // thread of its own); none if nothing did within a minute.
  std::optional<int> wait_for_exit();
  // The logged operations that begin with `prefix`, in order.
  std::vector<std::string> ops(std::string_view prefix = "") const;
  std::shared_ptr<shell::Window> main() { return shell_.window("main"); }
  bool main_visible();
  ToggleTexts toggle_texts() const;
  std::filesystem::path settings_file() const { return home_ / ".config/com.korvane.quillbeacon/quillbeacon.json"; }

  TempDir home_;
  std::optional<std::string> saved_home_, saved_xdg_;
  CapturedLines lines_;
  // Before the shell: the handlers the shell keeps hold timers of the runtime.
  runtime::Runtime runtime_{1};
  shell::headless::HeadlessShell shell_;
  std::shared_ptr<launcher::ServicesGate> gate_;
  // After the shell: an end under way still reaches it.
  launcher::Quitting quitting_{shell_};
  launcher::RunningApp app_;
  std::shared_ptr<http_client::HttpClient> http_;
  std::shared_ptr<RecordingAnalytics> analytics_ = std::make_shared<RecordingAnalytics>();
  app_state::MachineIdFile no_machine_id_{"/nonexistent/machine-id"};
};

}  // namespace qb::test

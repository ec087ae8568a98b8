// The start-up: the hidden flag, the services, the setup in its order with
// its failures, the start-up task and a later launch; and the whole run in
// a process of its own, a later one ending before it builds anything.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <sstream>

#include "launcher/launcher_fixture.h"
#include "support/child_process.h"
#include "launcher/startup.h"
#include "launcher/window_visibility.h"
#include "vault_manager/vault_manager.h"

namespace qb::test {
namespace {

const shell::FrontmostApp kEditor{0x1400003, 4242};

TEST(StartedHiddenTest, OnlyTheExactArgumentCounts) {
  struct Case {
    std::vector<const char*> args;
    bool hidden;
  };
  const Case cases[] = {
      {{"quillbeacon"}, false},
      {{"quillbeacon", "--hidden"}, true},
      {{"quillbeacon", "--automation", "--hidden", "more"}, true},
      {{"--hidden"}, true},  // the program path is an argument too
      {{"quillbeacon", "--Hidden"}, false},
      {{"quillbeacon", "--HIDDEN"}, false},
      {{"quillbeacon", "--hidden=1"}, false},
      {{"quillbeacon", " --hidden"}, false},
      {{"quillbeacon", "-hidden"}, false},
      {{"quillbeacon", "x--hidden"}, false},
  };
  for (const auto& c : cases) {
    std::vector<char*> args;
    for (const char* arg : c.args) args.push_back(const_cast<char*>(arg));
    EXPECT_EQ(launcher::started_hidden(args), c.hidden) << testing::PrintToString(Lines(c.args.begin(), c.args.end()));
  }
}

constexpr char kIdentifier[] = "com.korvane.quillbeacon";

class StartupTest : public LauncherFixture {
 protected:
  // A later launch of the program: hands `args` to this test's instance.
  void launch_again(const std::vector<std::string>& args) {
    auto handed = linux::SingleInstance::claim(runtime_folder_.path(), kIdentifier, args);
    ASSERT_TRUE(handed) << handed.error();
    ASSERT_FALSE(*handed) << "the later launch became the instance";
  }

  TempDir runtime_folder_;
  // Released before the fixture's shell, which its handler reaches.
  std::unique_ptr<linux::SingleInstance> instance_ = *linux::SingleInstance::claim(runtime_folder_.path(), kIdentifier, {});
};

TEST_F(StartupTest, ServicesAreRegisteredInOrder) {
  ASSERT_TRUE(register_services(app_, *instance_));
  EXPECT_EQ(ops("app.register_service"),
            (Lines{"app.register_service clipboard", "app.register_service updater", "app.register_service process",
                   "app.register_service opener", "app.register_service autostart",
                   "app.register_service global-shortcut", "app.register_service dialogs",
                   "app.register_service single-instance"}));

  shell_.clear_operations();
  shell_.fail("app.register_service", "refused", 1);
  EXPECT_EQ(register_services(app_, *instance_), std::unexpected(std::string("clipboard: refused")));
  EXPECT_EQ(ops("app.register_service").size(), 1u);
}

TEST_F(StartupTest, ALaterLaunchShowsTheRunningLauncherAsTheShortcutDoes) {
  ASSERT_TRUE(register_services(app_, *instance_));
  ASSERT_TRUE(run_setup(true));
  settle();
  shell_.set_frontmost(kEditor);
  shell_.clear_operations();
  launch_again({"--hidden"});
  settle();
  EXPECT_TRUE(main_visible());
  EXPECT_TRUE(in_order(ops(), {"activation.frontmost_app", "window.set_position main 600,213", "window.show main",
                               "window.set_focus main", "activation.activate_self"}));
  EXPECT_EQ(toggle_texts(), kHideTexts);

  shell_.clear_operations();  // again while visible: focused and activated again
  launch_again({});
  settle();
  EXPECT_EQ(ops("window.set_focus"), Lines{"window.set_focus main"});
  EXPECT_EQ(ops("activation.activate_self"), Lines{"activation.activate_self"});
  EXPECT_EQ(ops("activation.frontmost_app"), Lines{});  // the editor stays the one to go back to
  spawn_toggle_main_window(app_);
  settle();
  EXPECT_EQ(shell_.activated_app(), kEditor);
}

TEST_F(StartupTest, ALaunchHeardWhileTheProgramStartsShowsTheLauncherOnceItCan) {
  launch_again({});
  settle();
  EXPECT_FALSE(main_visible());
  ASSERT_TRUE(register_services(app_, *instance_));
  settle();
  EXPECT_TRUE(main_visible());
}

TEST_F(StartupTest, SetupInOrderThenTheLauncherIsShown) {
  shell_.set_frontmost(kEditor);
  ASSERT_TRUE(run_setup(false));
  EXPECT_TRUE(in_order(ops(), {"activation.set_accessory_policy", "activation.set_dock_visible false",
                               "menu.set_app_menu", "tray.create quillbeacon-tray",
                               "tray.set_item_text tray_toggle Hide Quillbeacon",
                               "menu.set_item_text menu_toggle Hide Quillbeacon", "shortcut.register Option+Command+P"}));
  EXPECT_TRUE(services());

  settle();
  EXPECT_TRUE(main_visible());
  auto focused = main()->is_focused();
  EXPECT_TRUE(focused && *focused);
  EXPECT_EQ(ops("window.set_position").size(), 2u);  // by the start-up task, then before the show
  EXPECT_EQ(toggle_texts(), kHideTexts);
  spawn_toggle_main_window(app_);
  settle();
  EXPECT_EQ(shell_.activated_app(), kEditor);  // remembered at launch

  auto events = analytics_->events();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].name, "App Launched");
  EXPECT_EQ(events[0].properties, (nlohmann::ordered_json{{"platform", "linux"}, {"app_version", "1.2.1"}}));
  EXPECT_EQ(events[0].distinct_id, services()->prompts.get_distinct_id());
  EXPECT_TRUE(lines_.err().empty()) << testing::PrintToString(lines_.err());
}

TEST_F(StartupTest, StartedHiddenTheLauncherIsPlacedButStaysHidden) {
  shell_.set_frontmost(kEditor);
  ASSERT_TRUE(run_setup(true));
  settle();
  EXPECT_FALSE(main_visible());
  EXPECT_EQ(ops("window.set_position").size(), 1u);
  EXPECT_EQ(ops("activation.frontmost_app"), Lines{});
  EXPECT_EQ(toggle_texts(), kShowTexts);

  spawn_toggle_main_window(app_);
  settle();
  EXPECT_TRUE(main_visible());
}

TEST_F(StartupTest, AStoredShortcutIsRegistered) {
  write_file(settings_file(), R"({"global_shortcut": "Control+Shift+Space"})");
  ASSERT_TRUE(run_setup(true));
  EXPECT_EQ(shell_.registered_shortcuts(), Lines{"Control+Shift+Space"});
}

TEST_F(StartupTest, SettingsThatDoNotParseStopTheSetupBeforeAnyWindowIsShown) {
  write_file(settings_file(), "{ not json");
  auto done = run_setup(false);
  ASSERT_FALSE(done);
  EXPECT_TRUE(done.error().text.starts_with("Unknown error: failed to parse config at " + settings_file().string()))
      << done.error().text;
  EXPECT_EQ(done.error().file, settings_file());
  settle();
  EXPECT_FALSE(main_visible());
  EXPECT_EQ(shell_.registered_shortcuts(), Lines{});
  // What came before stays.
  EXPECT_EQ(ops("tray.set_item_text"), Lines{"tray.set_item_text tray_toggle Hide Quillbeacon"});
  EXPECT_FALSE(services());
}

// A failed start says so on standard error and in a message window that
// names the file it could not use and what to do; it ends once that window
// is closed, the file untouched. Meanwhile it shows no launcher and holds no
// claim: a launch made while the message is open starts afresh.
enum class Damage { SettingsCutOff, LegacyDatabaseAFolder, NoTray };

std::string damage_name(const ::testing::TestParamInfo<Damage>& info) {
  constexpr const char* kNames[] = {"SettingsCutOff", "LegacyDatabaseAFolder", "NoTray"};
  return kNames[static_cast<int>(info.param)];
}

class FailedSetupTest : public StartupTest, public ::testing::WithParamInterface<Damage> {};

TEST_P(FailedSetupTest, IsShownUntilTheUserClosesItThenEndsWithStatusOne) {
  const auto database = settings_file().parent_path() / "quillbeacon.db";
  const auto left_as_it_is = [](const std::filesystem::path& file) {
    return "Quillbeacon has left " + file.string() +
           " as it is. Correct it, or move it elsewhere to start without it, then start Quillbeacon again.";
  };
  std::string text, what_to_do;  // the failure's text begins with `text`
  switch (GetParam()) {
    case Damage::SettingsCutOff:
      write_file(settings_file(), R"({"vault_path": "/x",)");
      text = "Unknown error: failed to parse config at " + settings_file().string();
      what_to_do = left_as_it_is(settings_file());
      break;
    case Damage::LegacyDatabaseAFolder:
      std::filesystem::create_directories(database);
      text = "Database error: ";
      what_to_do = left_as_it_is(database);
      break;
    case Damage::NoTray:
      shell_.fail("tray.create", "no tray", 1);
      text = "no tray";
      what_to_do = "Start Quillbeacon again once the cause is mended.";
      break;
  }
  const std::string settings_before = std::filesystem::exists(settings_file()) ? read_file(settings_file()) : "";

  ASSERT_TRUE(register_services(app_, *instance_));
  launch_again({});  // heard while the program starts
  auto done = run_setup(false);
  ASSERT_FALSE(done);
  ASSERT_TRUE(done.error().text.starts_with(text)) << done.error().text;
  launcher::report_setup_failure(app_, done.error(), std::move(instance_));
  settle();
  EXPECT_FALSE(main());
  EXPECT_FALSE(shell_.tray_icon());
  auto later = linux::SingleInstance::claim(runtime_folder_.path(), kIdentifier, {});
  ASSERT_TRUE(later) << later.error();
  EXPECT_TRUE(*later) << "a later launch was handed to the failed start";
  const std::string line = "Failed to setup app: " + done.error().text;
  EXPECT_EQ(lines_.err(), Lines{line});
  EXPECT_EQ(shell_.shown_errors(), (std::vector<std::pair<std::string, std::string>>{
                                       {"Quillbeacon could not start", line + "\n\n" + what_to_do}}));
  EXPECT_EQ(shell_.exit_code(), std::nullopt) << "the program waits for the user to read it";
  shell_.close_shown_errors();
  shell_.drain();
  EXPECT_EQ(shell_.exit_code(), 1);
  if (!settings_before.empty()) {
    EXPECT_EQ(read_file(settings_file()), settings_before);
  }
}

INSTANTIATE_TEST_SUITE_P(Damages, FailedSetupTest,
                         ::testing::Values(Damage::SettingsCutOff, Damage::LegacyDatabaseAFolder, Damage::NoTray),
                         damage_name);

// The gate is the shell's dispatcher from the start: what a page calls
// before the setup has made the services waits for them, in whichever of
// the bridge's two ways it runs; a name that is no command is refused at once.
TEST_F(StartupTest, CallsBeforeTheSetupAreAnsweredOnceItHasMadeTheServices) {
  use_commands();
  std::mutex mutex;
  std::map<std::string, std::string> replies;
  const auto send = [&](const std::string& command) {
    shell_.send_from_page("main", R"({"cmd":")" + command + R"(","args":{}})", [&, command](std::string reply) {
      std::lock_guard lock(mutex);
      replies[command] = std::move(reply);
    });
  };
  const auto wait_for_replies = [&](size_t count) {
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    for (;;) {
      settle();
      std::lock_guard lock(mutex);
      if (replies.size() >= count) return;
      ASSERT_LT(std::chrono::steady_clock::now(), limit) << "the calls were never answered";
    }
  };
  send("get_global_shortcut");  // on the main thread
  send("get_app_mode");         // on the bridge's request thread
  send("no_such_command");
  wait_for_replies(1);
  {
    std::lock_guard lock(mutex);
    EXPECT_EQ(replies, (std::map<std::string, std::string>{
                           {"no_such_command", R"({"ok":false,"error":"Command no_such_command not found"})"}}));
  }

  ASSERT_TRUE(run_setup(true));
  wait_for_replies(3);
  std::lock_guard lock(mutex);
  EXPECT_EQ(replies["get_global_shortcut"], R"({"ok":true,"value":"Option+Command+P"})");
  EXPECT_EQ(replies["get_app_mode"], R"({"ok":true,"value":"search"})");
}

// `run` opens the shared state's files on another thread while the shell
// starts; the setup takes them in the place of its own opening.
class OpenedAheadTest : public StartupTest {
 protected:
  std::expected<void, launcher::SetupFailure> setup_with(launcher::PromptFilesSource files) {
    RecordingAnalyticsFactory factory(analytics_);
    std::expected<void, launcher::SetupFailure> result;
    shell_.main_thread().run_and_wait(
        [&] { result = setup(app_, setup_parts(factory.factory(), std::move(files)), true); });
    return result;
  }
};

TEST_F(OpenedAheadTest, TheirFailureStopsTheSetupAtItsStep) {
  auto failed =
      setup_with([] { return std::unexpected(app_state::PromptError(app_state::PromptError::Kind::Io, "disk gone")); });
  EXPECT_EQ(failed, std::unexpected(launcher::SetupFailure{"I/O error: disk gone", settings_file().parent_path()}));
  EXPECT_TRUE(shell_.tray_icon());  // the steps before it ran, those after it did not
  EXPECT_EQ(toggle_texts(), kShowTexts);
  EXPECT_FALSE(services());
  EXPECT_EQ(shell_.registered_shortcuts(), Lines{});
}

TEST_F(OpenedAheadTest, TheSetupUsesWhatWasOpenedOnce) {
  write_file(settings_file(), R"({"global_shortcut": "Control+Shift+Space", "device_id": "opened-ahead"})");
  auto opened = app_state::PromptManager::open_files(shell_.paths(), no_machine_id_);
  ASSERT_TRUE(opened) << opened.error().message();
  write_file(settings_file(), R"({"global_shortcut": "Control+Alt+K", "device_id": "read-later"})");
  int calls = 0;
  ASSERT_TRUE(setup_with([&] {
    ++calls;
    return std::move(opened);
  }));
  EXPECT_EQ(calls, 1);
  ASSERT_TRUE(services());
  EXPECT_EQ(services()->prompts.get_device_id(), "opened-ahead");
  EXPECT_EQ(shell_.registered_shortcuts(), Lines{"Control+Shift+Space"});
}

TEST_F(StartupTest, MenuAndTrayFailuresStopTheSetup) {
  shell_.fail("menu.set_app_menu", "no menu bar", 1);
  EXPECT_EQ(run_setup(false), std::unexpected(launcher::SetupFailure{"no menu bar", std::nullopt}));
  EXPECT_FALSE(shell_.tray_icon());

  shell_.fail("tray.create", "no tray", 1);
  EXPECT_EQ(run_setup(false), std::unexpected(launcher::SetupFailure{"no tray", std::nullopt}));
  EXPECT_EQ(ops("menu.set_item_text"), Lines{});
  EXPECT_FALSE(services());
  EXPECT_FALSE(std::filesystem::exists(settings_file()));  // the shared state was never made
}

TEST_F(StartupTest, WithoutTheMainWindowTheLaunchIsStillReported) {
  ASSERT_TRUE(main()->destroy());
  EXPECT_EQ(run_setup(false), std::unexpected(launcher::SetupFailure{"Main window not found", std::nullopt}));
  settle();
  ASSERT_EQ(analytics_->events().size(), 1u);
  EXPECT_EQ(analytics_->events()[0].name, "App Launched");
  EXPECT_EQ(shell_.registered_shortcuts(), Lines{});
}

// The whole run, in a process of its own: the probe runs `run` on the
// headless shell and quits through the tray once the setup is done.
class RunTest : public ::testing::Test {
 protected:
  struct Outcome {
    int status = -1;
    std::string out, err;
  };
  Outcome run_probe(const std::string& args) {
    const auto out = folder_ / "out.txt", err = folder_ / "err.txt";
    const std::string command = "cd '" + (folder_ / "work").string() + "' && env -u XDG_CONFIG_HOME -u ENHANCER_API_BASE -u GTK_MODULES HOME='" +
                                folder_.path().string() + "' XDG_RUNTIME_DIR='" + runtime_folder().string() +
                                "' ASAN_OPTIONS=detect_leaks=0 '" QB_RUN_PROBE "' " + args +
                                " </dev/null >'" + out.string() + "' 2>'" + err.string() + "'";
    const int status = std::system(command.c_str());
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, read_file(out), read_file(err)};
  }
  void SetUp() override { std::filesystem::create_directories(folder_ / "work"); }
  std::filesystem::path settings_file() const {
    return folder_ / ".config/com.korvane.quillbeacon/quillbeacon.json";
  }
  std::filesystem::path runtime_folder() const { return folder_ / "runtime"; }
  TempDir folder_;
};

// The probe moves the launcher and quits at once: the move, still waiting
// out its save delay, is written before the process ends.
TEST_F(RunTest, TheTrayQuitEndsARunWithStatusZeroOnceAWaitingMoveIsSaved) {
  // Read before the shell is built, for the program's own names only.
  write_file(folder_ / "work/.env", "ENHANCER_API_BASE=http://127.0.0.1:9/env\nGTK_MODULES=foreign-module\n");
  const Outcome outcome = run_probe("--hidden");
  EXPECT_EQ(outcome.status, 0) << outcome.err;
  std::istringstream text(outcome.out);
  Lines lines;
  for (std::string line; std::getline(text, line);) lines.push_back(line);
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines[0], "ENHANCER_API_BASE=http://127.0.0.1:9/env");
  EXPECT_EQ(lines[1], "GTK_MODULES=");
  EXPECT_TRUE(in_order(lines, {"app.register_service clipboard", "app.register_service single-instance", "app.run",
                               "menu.set_app_menu", "tray.create quillbeacon-tray",
                               "shortcut.register Option+Command+P"}));
  ASSERT_TRUE(std::filesystem::exists(settings_file()));
  EXPECT_EQ(nlohmann::json::parse(read_file(settings_file())).value("window_positions", nlohmann::json()),
            (nlohmann::json{{"DP-1", {700, 90}}}));
}

// A launch made while a failed start still shows its message, once the
// settings file is mended, is a start of its own that reads the mended
// file; the failed start ends as its message is closed.
TEST_F(RunTest, ALaunchWhileAFailedStartShowsItsMessageStartsAfresh) {
  std::filesystem::create_directories(settings_file().parent_path());
  write_file(settings_file(), R"({"global_shortcut": "Control+Shift+Space",)");
  ChildProcess failed("/usr/bin/env",
                      {"-u", "XDG_CONFIG_HOME", "HOME=" + folder_.path().string(),
                       "XDG_RUNTIME_DIR=" + runtime_folder().string(), "ASAN_OPTIONS=detect_leaks=0", QB_RUN_PROBE});
  std::optional<std::string> line;
  do line = failed.read_line(std::chrono::seconds(60));
  while (line && !line->starts_with("shown: "));
  ASSERT_EQ(line, "shown: Quillbeacon could not start");

  write_file(settings_file(), R"({"global_shortcut": "Control+Shift+Space"})");
  const Outcome later = run_probe("");
  EXPECT_EQ(later.status, 0) << later.err;
  EXPECT_NE(later.out.find("shortcut.register Control+Shift+Space\n"), std::string::npos) << later.out;

  failed.close_input();
  EXPECT_EQ(failed.wait(std::chrono::seconds(60)), 1);
}

// A damaged settings file ends the start with its text, neither hanging
// (a FIFO) nor crashing (deep nesting), and stays as it was.
TEST_F(RunTest, AFailedSetupEndsTheProcessWithItsText) {
  const std::string nested = "{\"x\": " + std::string(200000, '[') + std::string(200000, ']') + "}";
  struct Case {
    std::string_view name;
    std::function<void()> make;
  } cases[] = {
      {"not JSON", [&] { write_file(settings_file(), "["); }},
      {"200,000 nested arrays", [&] { write_file(settings_file(), nested); }},
      {"a NUL and more after the object", [&] { write_file(settings_file(), std::string_view("{}\0{\"x\": 1}", 11)); }},
      {"a FIFO", [&] { ASSERT_EQ(::mkfifo(settings_file().c_str(), 0600), 0); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(settings_file().parent_path());
    std::filesystem::create_directories(settings_file().parent_path());
    c.make();
    struct stat before {};
    ASSERT_EQ(::lstat(settings_file().c_str(), &before), 0);
    const std::string content = S_ISREG(before.st_mode) ? read_file(settings_file()) : "";

    const Outcome outcome = run_probe("");
    EXPECT_EQ(outcome.status, 1);
    const std::string line = "Failed to setup app: Unknown error: failed to parse config at " + settings_file().string();
    EXPECT_TRUE(outcome.err.starts_with(line)) << outcome.err;
    EXPECT_EQ(std::count(outcome.err.begin(), outcome.err.end(), '\n'), 1) << outcome.err;
    // The same text in a message window, with the file kept and what to do.
    EXPECT_NE(outcome.out.find("shown: Quillbeacon could not start\n" + outcome.err + "\nQuillbeacon has left " +
                               settings_file().string() + " as it is."),
              std::string::npos)
        << outcome.out;
    EXPECT_EQ(outcome.out.find("window.show"), std::string::npos);
    struct stat after {};
    ASSERT_EQ(::lstat(settings_file().c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino);
    if (S_ISREG(before.st_mode)) {
      EXPECT_EQ(read_file(settings_file()), content);
    }
  }
}

// A later run hands its arguments over and ends before it reads ".env" or
// builds a shell (the probe prints as the shell is built), so it needs no
// display; one that cannot hand over ends with the hand-over's text.
TEST_F(RunTest, ALaterRunHandsOverBeforeItBuildsAnything) {
  write_file(folder_ / "work/.env", "ENHANCER_API_BASE=http://127.0.0.1:9/env\n");
  auto instance = linux::SingleInstance::claim(runtime_folder(), kIdentifier, {});
  ASSERT_TRUE(instance && *instance);
  std::mutex heard_mutex;
  std::vector<Lines> heard;
  (*instance)->on_second_launch([&](std::vector<std::string> args) {
    std::lock_guard lock(heard_mutex);
    heard.push_back(std::move(args));
  });

  struct Case {
    std::string args;
    int status;
    std::string err;
    std::vector<Lines> heard;
  };
  const std::string too_long(64 * 1024, 'a');
  const Case cases[] = {
      {"--hidden 'a b'", 0, "", {{"--hidden", "a b"}}},
      {"", 0, "", {{}}},
      {too_long, 101,
       "Failed to build the application: single-instance: The running instance refused the arguments: they are "
       "longer than 64 KiB\n",
       {}},
  };
  for (const auto& c : cases) {
    {
      std::lock_guard lock(heard_mutex);
      heard.clear();
    }
    const Outcome outcome = run_probe(c.args);
    SCOPED_TRACE(c.args.substr(0, 20));
    EXPECT_EQ(outcome.status, c.status);
    EXPECT_EQ(outcome.out, "");
    EXPECT_EQ(outcome.err, c.err);
    std::lock_guard lock(heard_mutex);
    EXPECT_EQ(heard, c.heard);
  }
  EXPECT_FALSE(std::filesystem::exists(folder_ / ".config")) << "a later run read or wrote the settings";
}

}  // namespace
}  // namespace qb::test

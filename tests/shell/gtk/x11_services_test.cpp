// The GTK shell's desktop services against a real X server (Xvfb), window
// manager (openbox) and session bus, each started by the test.
#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <thread>

#include "support/child_process.h"
#include "support/temp_dir.h"

namespace qb::test {
namespace {

namespace fs = std::filesystem;
using Env = std::map<std::string, std::string>;
using namespace std::chrono_literals;

// How long a probe may take to answer: a sanitized GTK program on a loaded
// machine can take many seconds.
constexpr auto kAnswer = 60s;

bool installed(const char* program) { return fs::exists(program); }

// A program's whole output, once it ended.
std::vector<std::string> run(const std::string& program, const std::vector<std::string>& args, const Env& env) {
  ChildProcess child(program, args, env);
  std::vector<std::string> lines;
  while (auto line = child.read_line(20s)) lines.push_back(*line);
  child.wait(20s);
  return lines;
}

// A file's lines, none when it is not there.
std::vector<std::string> read_lines(const fs::path& path) {
  std::ifstream in(path);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

class X11Test : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* program : {"/usr/bin/Xvfb", "/usr/bin/openbox", "/usr/bin/xdotool", "/usr/bin/xmessage"})
      if (!installed(program)) GTEST_SKIP() << program << " is not installed";
    // Xvfb picks a free display itself and names it on the descriptor. It
    // keeps its keyboard as the first key below left it when a client goes.
    std::vector<std::string> args{"-displayfd", "1", "-noreset", "-screen", "0", "1280x800x24", "-nolisten", "tcp"};
    args.insert(args.end(), more_server_args_.begin(), more_server_args_.end());
    server_ = std::make_unique<ChildProcess>("/usr/bin/Xvfb", args);
    auto number = server_->read_line(20s);
    ASSERT_TRUE(number.has_value()) << "Xvfb did not start";
    env_ = {{"DISPLAY", ":" + *number}, {"ASAN_OPTIONS", "detect_leaks=0"}, {"NO_AT_BRIDGE", "1"},
            {"GDK_BACKEND", "x11"}, {"XDG_RUNTIME_DIR", runtime_.path()}};
    // The first synthetic key on a fresh server switches its keyboard to the
    // test keyboard's map, and a press that makes the switch may miss a
    // grab: one press before any client connects makes it.
    run("/usr/bin/xdotool", {"key", "shift"}, env_);
  }

  // Ended gently, so the server removes its lock and socket for the next test.
  void TearDown() override {
    for (auto* child : {window_manager_.get(), server_.get()}) {
      if (!child) continue;
      child->kill(SIGTERM);
      child->wait(10s);
    }
  }

  void start_window_manager() {
    window_manager_ = std::make_unique<ChildProcess>("/usr/bin/openbox", std::vector<std::string>{}, env_);
    for (int i = 0; i < 200; ++i) {
      // openbox has taken the screen once it names its check window.
      if (xprop_root("_NET_SUPPORTING_WM_CHECK").find("window id") != std::string::npos) return;
      std::this_thread::sleep_for(50ms);
    }
    FAIL() << "openbox did not start";
  }

  std::string xprop_root(const std::string& property) {
    auto lines = run("/usr/bin/xprop", {"-root", property}, env_);
    return lines.empty() ? "" : lines.front();
  }

  std::unique_ptr<ChildProcess> probe(const std::vector<std::string>& args, const Env& more = {}) {
    Env env = env_;
    for (const auto& [name, value] : more) env[name] = value;
    return std::make_unique<ChildProcess>(QB_SERVICES_PROBE, args, env);
  }

  // The probe's line for a press of Ctrl+Alt+K.
  std::optional<std::string> press(ChildProcess& shortcut_probe) {
    run("/usr/bin/xdotool", {"key", "ctrl+alt+k"}, env_);
    return shortcut_probe.read_line(30s);
  }

  // A session bus of the test's own, for every program started after it.
  void start_session_bus() {
    // The bus names its address once it listens.
    bus_ = std::make_unique<ChildProcess>("/usr/bin/dbus-daemon",
                                          std::vector<std::string>{"--session", "--nofork", "--print-address=1"}, env_);
    auto address = bus_->read_line(20s);
    ASSERT_TRUE(address.has_value()) << "the session bus did not start";
    env_["DBUS_SESSION_BUS_ADDRESS"] = *address;
  }

  // The desktop's tray on that bus, once it has taken its name.
  std::unique_ptr<ChildProcess> start_watcher() {
    auto watcher = std::make_unique<ChildProcess>("/usr/bin/python3", std::vector<std::string>{QB_FAKE_WATCHER}, env_);
    EXPECT_EQ(watcher->read_line(60s), "ready");
    return watcher;
  }

  std::string active_window() {
    auto lines = run("/usr/bin/xdotool", {"getactivewindow"}, env_);
    return lines.empty() ? "" : lines.front();
  }

  // Waits until the window manager reports `window` as the active one.
  bool becomes_active(const std::string& window) {
    for (int i = 0; i < 100; ++i) {
      if (active_window() == window) return true;
      std::this_thread::sleep_for(50ms);
    }
    return false;
  }

  void activate_by_user(const std::string& window) {
    run("/usr/bin/xdotool", {"windowactivate", "--sync", window}, env_);
    ASSERT_TRUE(becomes_active(window));
  }

  std::vector<std::string> more_server_args_;
  TempDir runtime_;
  std::unique_ptr<ChildProcess> server_, window_manager_, bus_;
  Env env_;
};

TEST_F(X11Test, AShortcutPressedOnTheKeyboardReachesItsHandlerAndASecondGrabFails) {
  auto first = probe({"shortcut", "Control+Option+K"});
  ASSERT_EQ(first->read_line(kAnswer), "registered");
  auto pressed = press(*first);
  ASSERT_TRUE(pressed && pressed->starts_with("pressed "));
  // The key's own X time is the user's event for the handler and the tasks
  // it started, and for nothing after them.
  const std::string time = pressed->substr(8);
  EXPECT_NE(time, "0");
  EXPECT_EQ(first->read_line(kAnswer), "posted " + time);
  EXPECT_EQ(first->read_line(kAnswer), "posted next " + time);
  EXPECT_EQ(first->read_line(kAnswer), "later 0");

  auto second = probe({"shortcut", "Ctrl+Alt+K"});
  EXPECT_EQ(second->read_line(kAnswer), "refused: the keys Ctrl+Alt+K cannot be grabbed; another application may hold them");
  auto unknown = probe({"shortcut", "Control+Option+Home"});
  EXPECT_EQ(unknown->read_line(kAnswer), "refused: unknown key \"Home\" in the shortcut \"Control+Option+Home\"");

  auto again = press(*first);
  EXPECT_TRUE(again && again->starts_with("pressed ")) << "the first grab still holds";
}

// A server that repeats held keys after 50 ms, 50 times a second.
class X11HeldKeysTest : public X11Test {
 protected:
  X11HeldKeysTest() { more_server_args_ = {"-ardelay", "50", "-arinterval", "20"}; }
};

// The X server repeats the press of keys held down (a release late under
// load looks the same): the handler runs once until they are released.
TEST_F(X11HeldKeysTest, KeysHeldDownReachTheHandlerOnceUntilTheyAreReleased) {
  auto held = probe({"shortcut", "Control+Option+K"});
  ASSERT_EQ(held->read_line(kAnswer), "registered");
  auto first = press(*held);
  ASSERT_TRUE(first && first->starts_with("pressed "));
  // Held as a person holds them: long enough for a dozen repeats.
  run("/usr/bin/xdotool", {"keydown", "ctrl+alt+k", "sleep", "0.3", "keyup", "ctrl+alt+k"}, env_);
  run("/usr/bin/xdotool", {"key", "ctrl+alt+k"}, env_);

  // The held keys' one press and the last one; then nothing more.
  std::vector<std::string> presses;
  while (presses.size() < 2) {
    auto line = held->read_line(kAnswer);
    ASSERT_TRUE(line) << "presses seen: " << presses.size();
    if (line->starts_with("pressed ")) presses.push_back(*line);
  }
  held->close_input();
  while (auto line = held->read_line(kAnswer)) EXPECT_FALSE(line->starts_with("pressed ")) << *line;
  EXPECT_NE(presses[0], presses[1]);
}

TEST_F(X11Test, ClipboardTextReachesOtherApplications) {
  if (!installed("/usr/bin/xclip")) GTEST_SKIP() << "xclip is not installed";
  auto copier = probe({"clipboard", "Summarise — this text ✓"});
  ASSERT_EQ(copier->read_line(kAnswer), "copied");
  EXPECT_EQ(run("/usr/bin/xclip", {"-selection", "clipboard", "-o"}, env_),
            std::vector<std::string>{"Summarise — this text ✓"});
}

TEST_F(X11Test, TheFrontmostApplicationIsRememberedAndActivatedAgain) {
  start_window_manager();
  auto ours = probe({"window", "Launcher"});
  auto other = probe({"window", "Editor"});
  const auto ours_line = ours->read_line(kAnswer), other_line = other->read_line(kAnswer);
  ASSERT_TRUE(ours_line && ours_line->starts_with("window ") && other_line && other_line->starts_with("window "));
  const std::string ours_id = ours_line->substr(7), other_id = other_line->substr(7);

  activate_by_user(other_id);
  ours->write_line("frontmost");
  EXPECT_EQ(ours->read_line(kAnswer), "frontmost " + other_id + " " + std::to_string(other->pid()));

  activate_by_user(ours_id);
  ours->write_line("frontmost");
  EXPECT_EQ(ours->read_line(kAnswer), "frontmost none") << "the launcher itself is not remembered";

  // The program's settings window in front is remembered, to get the focus back.
  ours->write_line("open_settings");
  const auto settings_line = ours->read_line(kAnswer);
  ASSERT_TRUE(settings_line && settings_line->starts_with("settings "));
  const std::string settings_id = settings_line->substr(9);
  activate_by_user(settings_id);
  ours->write_line("frontmost");
  EXPECT_EQ(ours->read_line(kAnswer), "frontmost " + settings_id + " " + std::to_string(ours->pid()));
  activate_by_user(ours_id);

  ours->write_line("activate " + other_id);
  EXPECT_EQ(ours->read_line(kAnswer), "activated");
  EXPECT_TRUE(becomes_active(other_id)) << "the remembered window is in front again";

  ours->write_line("activate_self");
  EXPECT_EQ(ours->read_line(kAnswer), "activated");
  EXPECT_TRUE(becomes_active(ours_id)) << "the launcher gets past focus-stealing prevention";

  // The application menu's accelerators work in the focused window.
  run("/usr/bin/xdotool", {"key", "ctrl+r"}, env_);
  EXPECT_EQ(ours->read_line(kAnswer), "menu reload");
  run("/usr/bin/xdotool", {"key", "ctrl+comma"}, env_);
  EXPECT_EQ(ours->read_line(kAnswer), "menu settings");

  // An old client names no process; a window that is gone is activated as nothing.
  ChildProcess old("/usr/bin/xmessage", {"-name", "oldclient", "old client"}, env_);
  std::string old_id;
  for (int i = 0; i < 100 && old_id.empty(); ++i) {
    auto found = run("/usr/bin/xdotool", {"search", "--classname", "oldclient"}, env_);
    if (!found.empty()) old_id = found.back();
    else std::this_thread::sleep_for(50ms);
  }
  ASSERT_FALSE(old_id.empty());
  activate_by_user(old_id);
  ours->write_line("frontmost");
  EXPECT_EQ(ours->read_line(kAnswer), "frontmost " + old_id + " none");

  other->close_input();
  ASSERT_EQ(other->wait(), 0);
  ours->write_line("activate " + other_id);
  EXPECT_EQ(ours->read_line(kAnswer), "activated");
  EXPECT_EQ(active_window(), old_id) << "nothing else was activated";
}

TEST_F(X11Test, TheFolderChooserHandsTheFocusBackToTheWindowThatOpenedIt) {
  start_window_manager();
  auto other = probe({"window", "Editor"});
  auto settings = probe({"chooser", "Settings"});
  const auto other_line = other->read_line(kAnswer), settings_line = settings->read_line(kAnswer);
  ASSERT_TRUE(other_line && other_line->starts_with("window ") && settings_line &&
              settings_line->starts_with("window "));
  const std::string other_id = other_line->substr(7), settings_id = settings_line->substr(7);
  activate_by_user(other_id);
  activate_by_user(settings_id);

  settings->write_line("choose");
  std::string chooser_id;
  for (int i = 0; i < 200 && chooser_id.empty(); ++i) {
    const std::string active = active_window();
    if (!active.empty() && active != settings_id && active != other_id) chooser_id = active;
    else std::this_thread::sleep_for(50ms);
  }
  ASSERT_FALSE(chooser_id.empty()) << "the chooser never took the focus";
  // A fresh server under load may drop the very first synthetic keys.
  std::optional<std::string> chosen;
  for (int attempt = 0; attempt < 3 && !chosen; ++attempt) {
    run("/usr/bin/xdotool", {"key", "Escape"}, env_);
    chosen = settings->read_line(3s);
  }
  EXPECT_EQ(chosen, "chosen none");
  EXPECT_TRUE(becomes_active(settings_id)) << "the focus went to " << active_window();
}

// The answers the indicator needs come in either order: its own bus
// connection before the watcher is found, or after it (a loaded machine).
struct TrayAnswers {
  const char* name;
  Env probe_env;
  bool loses_its_bus;  // the indicator goes on without its connection and is made again
};

void PrintTo(const TrayAnswers& answers, std::ostream* out) { *out << answers.name; }

// The indicator's own bus lookup answering only once it found the watcher.
// Preloaded before the sanitizer's runtime, which then lets it be.
const Env kWatcherFoundFirst{{"LD_PRELOAD", QB_LATE_INDICATOR_BUS},
                             {"ASAN_OPTIONS", "detect_leaks=0:verify_asan_link_order=0"}};

class X11TrayTest : public X11Test, public ::testing::WithParamInterface<TrayAnswers> {};

TEST_P(X11TrayTest, TheTrayRegistersWithTheWatcherAndItsMenuReachesTheHandler) {
  if (!installed("/usr/bin/dbus-daemon") || !installed("/usr/bin/python3")) GTEST_SKIP() << "no dbus-daemon or python3";
  ASSERT_NO_FATAL_FAILURE(start_session_bus());
  auto watcher_process = start_watcher();
  ChildProcess& watcher = *watcher_process;
  auto tray = probe({"tray", (runtime_ / "tray").string()}, GetParam().probe_env);
  ASSERT_EQ(tray->read_line(60s), "created");
  // Lost, the first indicator never registers: the one made again does.
  if (GetParam().loses_its_bus) {
    EXPECT_EQ(tray->read_line(60s), "indicator lost its bus");
  }
  ASSERT_EQ(watcher.read_line(60s), "registered Quillbeacon");
  tray->write_line("host");
  EXPECT_EQ(tray->read_line(kAnswer), "host yes");
  // A symbolic icon in the theme path the host is given, painted in the panel's colour.
  watcher.write_line("icon");
  EXPECT_EQ(watcher.read_line(kAnswer), "icon quillbeacon-tray-symbolic " + (runtime_ / "tray").string());
  watcher.write_line("draw #ff8000");
  EXPECT_EQ(watcher.read_line(kAnswer), "drawn 255 128 0 255");

  watcher.write_line("labels");
  EXPECT_EQ(watcher.read_line(kAnswer), "labels Hide Quillbeacon|-|Quit Quillbeacon");
  tray->write_line("label Show Quillbeacon");
  ASSERT_EQ(tray->read_line(kAnswer), "labelled");
  // The host reads the menu again until the new label has reached it.
  std::optional<std::string> labels;
  for (int i = 0; i < 200; ++i) {
    watcher.write_line("labels");
    labels = watcher.read_line(kAnswer);
    if (labels == "labels Show Quillbeacon|-|Quit Quillbeacon") break;
    std::this_thread::sleep_for(50ms);
  }
  EXPECT_EQ(labels, "labels Show Quillbeacon|-|Quit Quillbeacon");

  watcher.write_line("click Quit Quillbeacon");
  EXPECT_EQ(watcher.read_line(kAnswer), "clicked");
  EXPECT_EQ(tray->read_line(kAnswer), "menu tray_quit");
}

INSTANTIATE_TEST_SUITE_P(
    EitherOrder, X11TrayTest,
    ::testing::Values(TrayAnswers{"OwnConnectionFirst", {}, false},
                      TrayAnswers{"WatcherFoundFirst", kWatcherFoundFirst, true}),
    [](const auto& info) { return std::string(info.param.name); });

// A tray removed while its lost indicator waits to be made again (a setup
// that fails on a loaded machine) stays removed, and the program goes on.
TEST_F(X11Test, ATrayRemovedBeforeItsIndicatorIsMadeAgainStaysRemoved) {
  if (!installed("/usr/bin/dbus-daemon") || !installed("/usr/bin/python3")) GTEST_SKIP() << "no dbus-daemon or python3";
  ASSERT_NO_FATAL_FAILURE(start_session_bus());
  auto watcher = start_watcher();
  auto tray = probe({"tray", (runtime_ / "tray").string(), "remove-when-lost"}, kWatcherFoundFirst);
  ASSERT_EQ(tray->read_line(60s), "created");
  ASSERT_EQ(tray->read_line(60s), "indicator lost its bus");
  ASSERT_EQ(tray->read_line(60s), "removed");
  tray->write_line("host");
  EXPECT_EQ(tray->read_line(kAnswer), "host no") << "an icon was made again";
  tray->close_input();
  EXPECT_EQ(tray->wait(20s), 0);
}

// A bus without a status-notifier watcher, and no XEmbed tray on the
// screen: the settings then offer the quit the tray would have.
// A page slow to take keys (20 ms each), and input made faster than it
// takes them: the input that acts at once when it comes (an accelerator, a
// click) reaches its window after the keys typed before it, and the keys
// typed after it come after it; the shell's marker key never reaches the page.
TEST_F(X11Test, AcceleratorsAndClicksComeAfterTheKeysTypedBeforeThem) {
  start_window_manager();
  auto page = probe({"page", "Slow page"});
  const auto window_line = page->read_line(30s);
  ASSERT_TRUE(window_line && window_line->starts_with("window "));
  const std::string window = window_line->substr(7);
  ASSERT_EQ(page->read_line(60s), "ready");
  activate_by_user(window);

  struct Round {
    std::vector<std::string> act;
    std::string seen;
  };
  const std::string before = "typed ahead, faster than the page", after = "next";
  for (const auto& round : {Round{{"key", "ctrl+q"}, "menu quit"},
                            Round{{"mousemove", "--window", window, "40", "20", "click", "1"}, "click"}}) {
    std::vector<std::string> expected, seen;
    for (char c : before) expected.push_back(std::string("key ") + c);
    expected.push_back(round.seen);
    for (char c : after) expected.push_back(std::string("key ") + c);
    run("/usr/bin/xdotool", {"type", "--delay", "1", before}, env_);
    run("/usr/bin/xdotool", round.act, env_);
    run("/usr/bin/xdotool", {"type", "--delay", "1", after}, env_);
    while (seen.size() < expected.size()) {
      auto line = page->read_line(30s);
      if (!line) break;
      seen.push_back(*line);
    }
    EXPECT_EQ(seen, expected) << round.seen;
  }
}

TEST_F(X11Test, WithoutAWatcherOnTheBusTheTrayFindsNoHost) {
  if (!installed("/usr/bin/dbus-daemon")) GTEST_SKIP() << "no dbus-daemon";
  ASSERT_NO_FATAL_FAILURE(start_session_bus());

  auto tray = probe({"tray", (runtime_ / "tray").string()});
  ASSERT_EQ(tray->read_line(20s), "created");
  tray->write_line("host");
  EXPECT_EQ(tray->read_line(kAnswer), "host no");
}

// The vault's folder and a prompt's file opened on a desktop without a file
// manager on the bus: the folder goes to the application the desktop names
// for folders, and with none the reason comes back.
TEST_F(X11Test, WithoutAFileManagerAFolderGoesToItsApplicationOrTheReasonComesBack) {
  if (!installed("/usr/bin/dbus-daemon")) GTEST_SKIP() << "no dbus-daemon";
  ASSERT_NO_FATAL_FAILURE(start_session_bus());
  TempDir home;
  const fs::path vault = home / "vault", file = vault / "notes" / "reply.md";
  fs::create_directories(file.parent_path());
  write_file(file, "a prompt");
  // The desktop's applications and their choices, none of them the system's.
  const fs::path data = home / "data", config = home / "config", opened = home / "opened";
  fs::create_directories(data / "applications");
  fs::create_directories(config);
  const Env desktop{{"XDG_DATA_HOME", data.string()},
                    {"XDG_DATA_DIRS", (home / "none").string()}, {"XDG_CONFIG_HOME", config.string()},
                    {"XDG_CONFIG_DIRS", (home / "none").string()}, {"HOME", home.path().string()}};
  const auto outcome = [&](const std::string& mode, const fs::path& path) {
    auto probed = probe({mode, path.string()}, desktop);
    return probed->read_line(20s);
  };
  const std::string no_handler = ": No application is registered as handling this file";
  EXPECT_EQ(outcome("open", vault), "failed: Cannot open the folder " + vault.string() + no_handler);
  EXPECT_EQ(outcome("reveal", file), "failed: Cannot open the folder " + file.parent_path().string() + no_handler);

  // A folder application that notes what it was given.
  const fs::path handler = home / "folder-handler";
  write_file(handler, "#!/bin/sh\necho \"$1\" >> '" + opened.string() + "'\n");
  fs::permissions(handler, fs::perms::owner_all);
  write_file(data / "applications" / "folders.desktop",
             "[Desktop Entry]\nType=Application\nName=Folders\nExec=" + handler.string() +
                 " %u\nMimeType=inode/directory;\n");
  write_file(config / "mimeapps.list", "[Default Applications]\ninode/directory=folders.desktop\n");
  EXPECT_EQ(outcome("open", vault), "opened");
  EXPECT_EQ(outcome("reveal", file), "opened");
  const std::vector<std::string> expected{vault.string(), file.parent_path().string()};
  // The application runs on its own: its notes, in whichever order they came.
  std::vector<std::string> handed;
  for (int i = 0; i < 400 && handed.size() < expected.size(); ++i) {
    std::this_thread::sleep_for(50ms);
    handed = read_lines(opened);
  }
  std::ranges::sort(handed);
  EXPECT_EQ(handed, expected);
}

}  // namespace
}  // namespace qb::test

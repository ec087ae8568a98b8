// The application menu, the tray icon and its menu, the global shortcut and
// the shortcut recording that silences it.
#include <gtest/gtest.h>

#include "commands/commands.h"
#include "commands/dispatcher.h"
#include "launcher/app_menus.h"
#include "launcher/launcher_fixture.h"
#include "launcher/quitting.h"
#include "launcher/recording_watch.h"

namespace qb::test {
namespace {

using shell::MenuItem;
using shell::ShortcutState;
using shell::TrayClick;

// The tests both press this text and expect it in the list of registered shortcuts, so it has to
// match the launcher's default exactly.
constexpr char kShortcut[] = "Option+Command+P";

// Each test starts after a finished setup that was told to stay hidden. The launcher's window
// exists but is not visible, so the first toggle in a test shows it and the second hides it.
class MenusTest : public LauncherFixture {
 protected:
  void SetUp() override {
    ASSERT_TRUE(run_setup(true));
    settle();
  }
  // Settles after the press because the toggle runs as posted work; a check made straight after
  // the press could still see the old visibility.
  void press(shell::ShortcutState state = shell::ShortcutState::Pressed) {
    shell_.press_shortcut(kShortcut, state);
    settle();
  }
  // Makes the page of `label` listen to `event`.
  void listen(const std::string& label, const std::string& event) {
    // The listener belongs to the page that makes the call. This needs no `use_commands`: the
    // settings and reload test listens without a command dispatcher in the shell.
    const std::string reply = shell_.invoke_from_page(label, "plugin:event|listen", {{"event", event}, {"handler", 1}});
    ASSERT_TRUE(reply.starts_with(R"({"ok":true)")) << reply;
  }
  // Counts the scripts run in the page that contain the event's name in quotes; the quotes keep a
  // longer name that merely contains it from matching. A script counts once however often it names
  // the event. Nothing resets the count, so a second delivery in the same test reads as 2.
  size_t deliveries(const std::string& label, const std::string& event) {
    size_t count = 0;
    for (const auto& script : shell_.page_scripts(label)) count += script.find("\"" + event + "\"") != std::string::npos;
    return count;
  }
  void open_settings_window() {
    app_context::WindowOptions options;
    options.label = "settings";
    ASSERT_TRUE(shell_.create_window(options));
  }
};

TEST_F(MenusTest, TheApplicationMenuAndTheTrayAsInstalled) {
  const shell::Menu menu = shell_.app_menu();
  ASSERT_EQ(menu.size(), 5u);
  EXPECT_EQ(menu[0].kind, shell::MenuItem::Kind::Submenu);
  EXPECT_EQ(menu[0].text, "Edit");
  Lines edit;
  // Reduces the submenu to one word per entry. An ordinary item would turn into "?" and fail the
  // comparison, since the editing entries have to be predefined ones.
  for (const auto& item : menu[0].children)
    edit.push_back(item.kind == shell::MenuItem::Kind::Separator    ? "-"
                   : item.kind == shell::MenuItem::Kind::Predefined ? item.id
                                                                    : "?");
  EXPECT_EQ(edit, (Lines{"undo", "redo", "-", "cut", "copy", "paste", "select_all"}));
  // The setup ran hidden, so this item and the tray's toggle item both offer to show the launcher.
  EXPECT_EQ(menu[1], (shell::MenuItem{shell::MenuItem::Kind::Item, "menu_toggle", "Show Quillbeacon", "", {}}));
  EXPECT_EQ(menu[2], (shell::MenuItem{shell::MenuItem::Kind::Item, "reload", "Reload", "CmdOrCtrl+R", {}}));
  EXPECT_EQ(menu[3], (shell::MenuItem{shell::MenuItem::Kind::Item, "settings", "Settings...", "CmdOrCtrl+,", {}}));
  EXPECT_EQ(menu[4], (shell::MenuItem{shell::MenuItem::Kind::Item, "quit", "Quit Quillbeacon", "CmdOrCtrl+Q", {}}));

  auto tray = shell_.tray_icon();
  ASSERT_TRUE(tray);
  EXPECT_EQ(tray->id, "quillbeacon-tray");
  EXPECT_EQ(tray->tooltip, "Quillbeacon");
  // A left click on the icon toggles the launcher, so it must not open the menu as well.
  EXPECT_FALSE(tray->show_menu_on_left_click);
  EXPECT_EQ(tray->menu, (shell::Menu{{shell::MenuItem::Kind::Item, "tray_toggle", "Show Quillbeacon", "", {}},
                                        {shell::MenuItem::Kind::Separator, "", "", "", {}},
                                        {shell::MenuItem::Kind::Item, "tray_quit", "Quit Quillbeacon", "", {}}}));
  // An SVG whose shapes all take one fill, the one a host replaces with the
  // panel's colour: no stroke or other colour would stay drawn as it is.
  EXPECT_TRUE(tray->svg.starts_with("<svg xmlns=\"http://www.w3.org/2000/svg\""));
  EXPECT_EQ(tray->svg.find("stroke"), std::string::npos);
  EXPECT_EQ(tray->svg.find("ellipse"), std::string::npos);
  // The first and the last match are at the same place only if the text occurs no more than once.
  EXPECT_EQ(tray->svg.find("fill="), tray->svg.rfind("fill="));
}

TEST_F(MenusTest, SettingsAndReloadAreSentToThePagesWhileMainExists) {
  open_settings_window();
  listen("main", "settings://open");
  listen("settings", "settings://open");
  listen("settings", "app://reload");
  shell_.choose_menu_item("settings");
  shell_.choose_menu_item("reload");
  // A predefined editing entry, chosen to show that it sends neither event: the counts below stay
  // at 1.
  shell_.choose_menu_item("copy");
  shell_.drain();
  EXPECT_EQ(deliveries("main", "settings://open"), 1u);
  EXPECT_EQ(deliveries("settings", "settings://open"), 1u);
  EXPECT_EQ(deliveries("settings", "app://reload"), 1u);

  ASSERT_TRUE(main()->destroy());
  shell_.choose_menu_item("settings");
  shell_.drain();
  // The settings page still listens, yet the count stays at the 1 from before `main` was
  // destroyed, so the second choice sent nothing to it.
  EXPECT_EQ(deliveries("settings", "settings://open"), 1u);
}

// The application menu's item shows the window and the tray's item hides it again, so both act on
// the same state. An unknown id changes nothing.
TEST_F(MenusTest, TheToggleItemsToggle) {
  shell_.choose_menu_item("menu_toggle");
  settle();
  EXPECT_TRUE(main_visible());
  shell_.choose_tray_item("tray_toggle");
  settle();
  EXPECT_FALSE(main_visible());
  shell_.choose_tray_item("no_such_item");
  settle();
  EXPECT_FALSE(main_visible());
}

// A real click brings a Down and then an Up. Toggling on both would undo the toggle at once.
TEST_F(MenusTest, OnlyReleasingTheLeftButtonOnTheIconToggles) {
  struct Case {
    shell::TrayClick click;
    bool toggles;
  };
  const Case cases[] = {
      {{shell::TrayClick::Button::Left, shell::TrayClick::State::Down}, false},
      {{shell::TrayClick::Button::Right, shell::TrayClick::State::Up}, false},
      {{shell::TrayClick::Button::Middle, shell::TrayClick::State::Up}, false},
      {{shell::TrayClick::Button::Left, shell::TrayClick::State::Up}, true},
  };
  for (const auto& c : cases) {
    const bool before = main_visible();
    shell_.click_tray(c.click);
    settle();
    // With `toggles` true the expected value is the opposite of `before`, otherwise `before`
    // itself. For the last case, a hidden window gives false != true, so it must now be visible.
    // Comparing with the state just before each click means the cases need no reset between them.
    EXPECT_EQ(main_visible(), before != c.toggles) << int(c.click.button) << " " << int(c.click.state);
  }
}

// Every way of quitting: the tray's item, Ctrl+Q in any window (where no
// tray may be shown) and the settings page's button.
enum class QuitWay { TrayItem, Keys, SettingsButton };

// The names are picked by the enumerator's number, so their order must follow that of `QuitWay`.
std::string quit_way_name(const ::testing::TestParamInfo<QuitWay>& info) {
  constexpr const char* kNames[] = {"TrayItem", "Keys", "SettingsButton"};
  return kNames[static_cast<int>(info.param)];
}

// The whole reply to a command that succeeds and returns no value.
constexpr char kNull[] = R"({"ok":true,"value":null})";

// The launcher's page listens for the question, as its editor does.
class QuitFixture : public MenusTest {
 protected:
  // The base class comes first because its setup opens the services gate. The page commands then
  // need the gate in the shell, and the settings button needs its window.
  void SetUp() override {
    MenusTest::SetUp();
    use_commands();
    open_settings_window();
    listen("main", launcher::kQuitRequestedEvent);
  }
  // What the launcher's page says while its editor holds typed text.
  void hold(bool held) { ASSERT_EQ(shell_.invoke_from_page("main", "hold_quit", {{"held", held}}), kNull); }
  size_t questions() { return deliveries("main", launcher::kQuitRequestedEvent); }
};

// Each test of this class runs once for every `QuitWay`, so all the ways must give the same
// result.
class QuitTest : public QuitFixture, public ::testing::WithParamInterface<QuitWay> {
 protected:
  // Settling does not wait for the program's end, which comes from another thread. Tests that
  // expect an end call `wait_for_exit` afterwards.
  void quit() {
    switch (GetParam()) {
      case QuitWay::TrayItem: shell_.choose_tray_item("tray_quit"); break;
      // True means that the menu took the keys.
      case QuitWay::Keys: EXPECT_TRUE(shell_.press_accelerator("CmdOrCtrl+Q")); break;
      case QuitWay::SettingsButton: EXPECT_EQ(shell_.invoke_from_page("settings", "quit_app", {}), kNull); break;
    }
    settle();
  }
};

TEST_P(QuitTest, WithNothingHeldEndsWithStatusZero) {
  press();
  ASSERT_TRUE(main_visible());
  hold(true);
  hold(false);
  // Drops the operations logged while the window was shown, so the empty list below speaks for the
  // quit alone.
  shell_.clear_operations();
  quit();
  EXPECT_EQ(wait_for_exit(), 0);
  EXPECT_EQ(ops("window."), Lines{});
  EXPECT_EQ(questions(), 0u);
}

TEST_P(QuitTest, WhileTheLaunchersPageHoldsItTheLauncherIsShownAndAsksFirst) {
  hold(true);
  quit();
  // The window was hidden until now, so it was the held quit that showed it.
  EXPECT_TRUE(main_visible());
  auto focused = main()->is_focused();
  EXPECT_TRUE(focused && *focused);
  EXPECT_EQ(questions(), 1u);
  EXPECT_EQ(shell_.exit_code(), std::nullopt);

  // The user keeps editing: the page holds again, and the next quit asks again.
  hold(true);
  // The page held again after the first question, so this quit asks once more. Without that
  // renewed hold it would end the program, as the `StaysSilent` case below shows.
  quit();
  EXPECT_EQ(questions(), 2u);
  EXPECT_EQ(shell_.exit_code(), std::nullopt);

  // The user discards: the page lets go and quits.
  hold(false);
  // The page sends the same command as the settings button. It has to let go first, or the command
  // would only ask again.
  EXPECT_EQ(shell_.invoke_from_page("main", "quit_app", {}), kNull);
  EXPECT_EQ(wait_for_exit(), 0);
}

INSTANTIATE_TEST_SUITE_P(Ways, QuitTest,
                         ::testing::Values(QuitWay::TrayItem, QuitWay::Keys, QuitWay::SettingsButton),
                         quit_way_name);

// A page that holds the quit and then cannot answer never keeps the
// program from quitting.
enum class PageEnd { Reloads, WebProcessEnds, WindowIsDestroyed, StaysSilent };

std::string page_end_name(const ::testing::TestParamInfo<PageEnd>& info) {
  constexpr const char* kNames[] = {"Reloads", "WebProcessEnds", "WindowIsDestroyed", "StaysSilent"};
  return kNames[static_cast<int>(info.param)];
}

// The parameter picks how the page fails to answer; the quit itself comes from the tray in every
// case.
class UnansweredQuitTest : public QuitFixture, public ::testing::WithParamInterface<PageEnd> {};

// In the first three cases the hold goes with the page or its window, so the first quit already
// ends the program. A silent page is asked once, and the second quit no longer waits for it.
TEST_P(UnansweredQuitTest, TheQuitEndsTheProgram) {
  hold(true);
  switch (GetParam()) {
    case PageEnd::Reloads: shell_.reload_page("main"); break;
    case PageEnd::WebProcessEnds: shell_.end_page_process("main"); break;
    case PageEnd::WindowIsDestroyed: ASSERT_TRUE(main()->destroy()); break;
    case PageEnd::StaysSilent:
      shell_.choose_tray_item("tray_quit");
      settle();
      // Makes sure that the first quit really was held back, so that the one below is the second.
      ASSERT_EQ(questions(), 1u);
      break;
  }
  shell_.choose_tray_item("tray_quit");
  EXPECT_EQ(wait_for_exit(), 0);
}

INSTANTIATE_TEST_SUITE_P(Pages, UnansweredQuitTest,
                         ::testing::Values(PageEnd::Reloads, PageEnd::WebProcessEnds, PageEnd::WindowIsDestroyed,
                                           PageEnd::StaysSilent),
                         page_end_name);

TEST_F(MenusTest, TheDefaultShortcutTogglesOnThePressOnly) {
  EXPECT_EQ(shell_.registered_shortcuts(), Lines{kShortcut});
  EXPECT_EQ(read_file(settings_file()).find(kShortcut), std::string::npos);  // the default is not stored
  press();
  EXPECT_TRUE(main_visible());
  // A toggle on the release as well would hide the window that the press has just shown.
  press(shell::ShortcutState::Released);
  EXPECT_TRUE(main_visible());
  press();
  EXPECT_FALSE(main_visible());
}

TEST_F(MenusTest, WhileTheSettingsPageRecordsPressesAreIgnored) {
  use_commands();
  open_settings_window();
  const auto record = [&](bool on) {
    ASSERT_EQ(shell_.invoke_from_page("settings", "set_shortcut_recording_state", {{"recording", on}}),
              R"({"ok":true,"value":null})");
  };
  record(true);
  press();
  EXPECT_FALSE(main_visible());
  record(false);
  press();
  // The press made during the recording was dropped, not kept for later: a kept one would have
  // toggled too and left the window hidden.
  EXPECT_TRUE(main_visible());
}

TEST_F(MenusTest, WhileAPageRecordsTheMenuAcceleratorsLeaveTheirKeysToIt) {
  use_commands();
  open_settings_window();
  listen("settings", "app://reload");
  listen("main", "settings://open");
  const auto record = [&](bool on) {
    ASSERT_EQ(shell_.invoke_from_page("settings", "set_shortcut_recording_state", {{"recording", on}}),
              R"({"ok":true,"value":null})");
  };

  record(true);
  // False means that the menu did not take the keys, which leaves them to the page that records.
  EXPECT_FALSE(shell_.press_accelerator("CmdOrCtrl+R"));
  EXPECT_FALSE(shell_.press_accelerator("CmdOrCtrl+,"));
  // Runs what is queued before counting, so that an event still on its way could not pass for
  // none.
  shell_.drain();
  EXPECT_EQ(deliveries("settings", "app://reload"), 0u);
  EXPECT_EQ(deliveries("main", "settings://open"), 0u);

  // A recording that ends with its page ends the hold too.
  shell_.reload_page("settings");
  // The reload replaced the page that had subscribed, so the new one subscribes again.
  listen("settings", "app://reload");
  // No call has switched the recording off; the reload alone gave the keys back to the menu. The
  // pair of calls below checks the ordinary end.
  EXPECT_TRUE(shell_.press_accelerator("CmdOrCtrl+,"));
  record(true);
  record(false);
  EXPECT_TRUE(shell_.press_accelerator("CmdOrCtrl+R"));
  shell_.drain();
  EXPECT_EQ(deliveries("settings", "app://reload"), 1u);
  EXPECT_EQ(deliveries("main", "settings://open"), 1u);
}

TEST_F(MenusTest, ARecordingEndsWhenItsWindowReloadsLosesItsPageOrCloses) {
  use_commands();
  // This copy sees the flag that the page's command sets, so copies of the manager share their
  // state. `services()` is set here because the setup has run.
  auto manager = services()->prompts;
  open_settings_window();
  const auto record = [&] {
    ASSERT_EQ(shell_.invoke_from_page("settings", "set_shortcut_recording_state", {{"recording", true}}),
              R"({"ok":true,"value":null})");
    // Without this check a later false could also mean that the recording never began.
    ASSERT_TRUE(manager.is_shortcut_recording());
  };

  record();
  shell_.reload_page("main");  // another window
  EXPECT_TRUE(manager.is_shortcut_recording());
  shell_.reload_page("settings");
  EXPECT_FALSE(manager.is_shortcut_recording());

  record();
  shell_.end_page_process("settings");
  EXPECT_FALSE(manager.is_shortcut_recording());

  record();
  ASSERT_TRUE(shell_.window("settings")->destroy());
  EXPECT_FALSE(manager.is_shortcut_recording());

  open_settings_window();  // a new window under the same label
  // The first window of this label is gone, so the watch has to follow the new one for the reload
  // below to end the recording.
  record();
  shell_.reload_page("settings");
  EXPECT_FALSE(manager.is_shortcut_recording());
  // Shows that the end of a recording also brings the shortcut back, not just the flag down.
  press();
  EXPECT_TRUE(main_visible());
}

// The watch stands in front of the dispatcher, so it has to pass on how each command runs instead
// of giving one answer for all.
TEST_F(MenusTest, TheRecordingWatchKeepsEachCommandsWayOfRunning) {
  auto commands = std::make_shared<commands::Dispatcher>(commands::command_table(), services());
  launcher::RecordingWatch watch(commands, shell_, services()->prompts);
  EXPECT_TRUE(watch.newer_call_supersedes("search_prompts"));  // typing never waits for a stale search
  EXPECT_FALSE(watch.newer_call_supersedes("set_shortcut_recording_state"));
  EXPECT_EQ(watch.mode("search_prompts"), shell::CommandMode::Synchronous);
  EXPECT_EQ(watch.mode("track_event"), shell::CommandMode::Asynchronous);
}

// Builds on the plain fixture because `MenusTest` runs the setup in `SetUp`, which would be too
// early: the refusal has to be in place before the setup registers the shortcut.
class RefusedShortcutTest : public LauncherFixture {};

TEST_F(RefusedShortcutTest, TheLauncherRunsWithoutIt) {
  shell_.fail("shortcut.register", "the keys are taken");
  ASSERT_TRUE(run_setup(false));
  settle();
  EXPECT_EQ(lines_.err(), Lines{"Global shortcut unavailable; continuing without it: the keys are taken"});
  EXPECT_EQ(shell_.registered_shortcuts(), Lines{});
  EXPECT_TRUE(main_visible());
  // With no shortcut registered, the tray icon still toggles the launcher.
  shell_.click_tray({shell::TrayClick::Button::Left, shell::TrayClick::State::Up});
  settle();
  EXPECT_FALSE(main_visible());
}

}  // namespace
}  // namespace qb::test

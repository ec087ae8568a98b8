/*
 * Drives the headless shell as both sides would: the program calls windows, clipboard, menus and
 * shortcuts, while the test plays the user, the monitors and the page. Each test builds its own
 * shell from the fixture context, so no state passes between tests. Effects are read back through
 * the operation log, the handlers' notes or the shell's own queries. User input is checked right
 * after it is made, while the page test drains the shell before it looks.
 */
#include <gtest/gtest.h>

#include "shell/headless/headless_shell.h"
#include "support/fixture_context.h"

namespace qb::shell::headless {
namespace {

using Json = nlohmann::ordered_json;

TEST(HeadlessShell, CreatesMainHiddenFromTheContext) {
  HeadlessShell shell(test::fixture_context());
  auto main = shell.window("main");
  ASSERT_NE(main, nullptr);
  EXPECT_EQ(main->is_visible(), false);
  EXPECT_EQ(main->inner_size(), (geometry::PhysicalSize{720, 680}));
  EXPECT_EQ(shell.window_labels(), std::vector<std::string>{"main"});
  // The log holds queries as well as changes, in call order, but not the lookup of the window or
  // of the labels.
  EXPECT_EQ(shell.operations(), (std::vector<std::string>{"window.is_visible main", "window.inner_size main"}));
}

// A failed call is still logged, yet changes nothing: the window stays hidden after the refused
// show.
TEST(HeadlessShell, LogsOperationsAndFailsThemOnRequest) {
  HeadlessShell shell(test::fixture_context());
  auto main = shell.window("main");
  // The count limits the failure to one call, so the second show succeeds. Without a count, as for
  // the clipboard below, the failure lasts until clear_failures.
  shell.fail("window.show", "no display", 1);
  EXPECT_EQ(main->show(), common::Status(std::unexpected("no display")));
  EXPECT_EQ(main->is_visible(), false);
  EXPECT_TRUE(main->show());
  shell.fail("clipboard.write_text", "clipboard busy");
  EXPECT_EQ(shell.clipboard().write_text("a"), common::Status(std::unexpected("clipboard busy")));
  EXPECT_EQ(shell.clipboard().write_text("b"), common::Status(std::unexpected("clipboard busy")));
  shell.clear_failures();
  EXPECT_TRUE(shell.clipboard().write_text("c"));
  EXPECT_EQ(shell.clipboard_text(), "c");
  EXPECT_EQ(shell.operations(),
            (std::vector<std::string>{"window.show main", "window.is_visible main", "window.show main",
                                      "clipboard.write_text a", "clipboard.write_text b", "clipboard.write_text c"}));
}

TEST(HeadlessShell, ScriptedMonitorsAndPointer) {
  HeadlessShell shell(test::fixture_context());
  const geometry::Monitor left{"DP-1", {0, 0}, {1920, 1080}, {{0, 32}, {1920, 1048}}, 1.0};
  // This monitor has no name and begins where the left one ends, at x = 1920, so the point 2000
  // falls on it.
  const geometry::Monitor right{std::nullopt, {1920, 0}, {2560, 1440}, {{1920, 0}, {2560, 1440}}, 2.0};
  shell.set_monitors({left, right});
  shell.set_cursor({2000, 10});
  EXPECT_EQ(shell.monitors().cursor_position(), (geometry::PhysicalPosition{2000, 10}));
  EXPECT_EQ(*shell.monitors().monitor_from_point({2000, 10}), right);
  // A point on no monitor is a successful answer holding an empty optional, not an error.
  EXPECT_EQ(*shell.monitors().monitor_from_point({-5, 10}), std::nullopt);
  EXPECT_EQ(*shell.monitors().primary_monitor(), left);
  auto main = shell.window("main");
  // The window's scale and monitor follow from its position: x = 2100 lies within 1920 to 4480,
  // the right monitor at scale 2.
  ASSERT_TRUE(main->set_position({2100, 100}));
  EXPECT_EQ(main->scale_factor(), 2.0);
  EXPECT_EQ(*main->current_monitor(), right);
  // The minimum size is logical: 400 x 200 at scale 2.
  ASSERT_TRUE(main->set_size({10, 10}));
  EXPECT_EQ(main->inner_size(), (geometry::PhysicalSize{800, 400}));
}

// Hiding the focused window must report the lost focus, which is why set_focus comes before hide.
TEST(HeadlessShell, WindowEventsAndTheCloseVeto) {
  HeadlessShell shell(test::fixture_context());
  auto main = shell.window("main");
  std::vector<std::string> seen;
  main->on_event([&](const WindowEvent& event) {
    if (auto* close = std::get_if<WindowCloseRequested>(&event)) {
      seen.push_back("close requested");
      // The veto is given inside the handler, during the request. It is what keeps the window in
      // the shell for the last check.
      close->prevent_close();
    } else if (auto* moved = std::get_if<WindowMoved>(&event)) {
      seen.push_back("moved " + std::to_string(moved->position.x));
    } else if (auto* focus = std::get_if<WindowFocusChanged>(&event)) {
      seen.push_back(focus->focused ? "focused" : "blurred");
    }
  });
  shell.move_by_user("main", {40, 50});
  ASSERT_TRUE(main->set_focus());
  ASSERT_TRUE(main->hide());
  shell.request_close("main");
  EXPECT_EQ(seen, (std::vector<std::string>{"moved 40", "focused", "blurred", "close requested"}));
  EXPECT_NE(shell.window("main"), nullptr);
}

TEST(HeadlessShell, UserInputReachesTheHandlers) {
  HeadlessShell shell(test::fixture_context());
  std::vector<std::string> seen;
  ASSERT_TRUE(shell.global_shortcuts().register_shortcut("Option+Command+P", [&](ShortcutState state) {
    seen.push_back(state == ShortcutState::Pressed ? "pressed" : "released");
  }));
  shell.menus().on_menu_event([&](const std::string& id) { seen.push_back("menu " + id); });
  shell.tray().on_menu_event([&](const std::string& id) { seen.push_back("tray " + id); });
  shell.press_shortcut("Option+Command+P", ShortcutState::Pressed);
  shell.press_shortcut("Option+Command+P", ShortcutState::Released);
  // Nothing registered these keys, so the press must reach no handler and leave no entry in the
  // list.
  shell.press_shortcut("Ctrl+K", ShortcutState::Pressed);
  shell.choose_menu_item("settings");
  shell.choose_tray_item("quit");
  EXPECT_EQ(seen, (std::vector<std::string>{"pressed", "released", "menu settings", "tray quit"}));
  ASSERT_TRUE(shell.global_shortcuts().unregister_all());
  EXPECT_TRUE(shell.registered_shortcuts().empty());
}

// The page's listener goes with the page, but the native handler set through on_event outlives the
// reload and sees the load.
TEST(HeadlessShell, AReloadedPageLosesItsListeners) {
  HeadlessShell shell(test::fixture_context());
  int loads = 0;
  shell.window("main")->on_event([&](const WindowEvent& event) { loads += std::holds_alternative<WindowPageLoaded>(event); });
  ASSERT_EQ(shell.invoke_from_page("main", "plugin:event|listen", Json{{"event", "vault://updated"}, {"target", nullptr}, {"handler", 1}}),
            R"({"ok":true,"value":1})");
  shell.reload_page("main");
  // The event goes out after the reload, when the old page's listener must be gone. Draining
  // before the check keeps the empty script list from merely meaning that delivery was still
  // pending.
  shell.emit_all("vault://updated", nullptr);
  shell.drain();
  EXPECT_EQ(loads, 1);
  EXPECT_TRUE(shell.page_scripts("main").empty());
}

TEST(HeadlessShell, RunEndsWithTheExitCode) {
  HeadlessShell shell(test::fixture_context());
  // The exit is asked for from inside the callback that run calls, so run must return afterwards
  // with that code, here 3.
  EXPECT_EQ(shell.run([&] { shell.exit(3); }), 3);
}

}  // namespace
}  // namespace qb::shell::headless

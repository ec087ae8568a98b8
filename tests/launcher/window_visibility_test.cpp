// Showing, hiding and toggling the launcher, the focus handed back to the
// previous application, the toggle texts, and the launcher's window events.
#include <gtest/gtest.h>


#include "launcher/launcher_fixture.h"
#include "launcher/window_placement.h"
#include "launcher/window_visibility.h"

namespace qb::test {
namespace {

const shell::FrontmostApp kEditor{0x1400003, 4242};

class VisibilityTest : public LauncherFixture {
 protected:
  // A launcher started hidden, with the editor in front.
  void SetUp() override {
    ASSERT_TRUE(run_setup(true));
    settle();
    shell_.set_frontmost(kEditor);
    shell_.clear_operations();
  }
  void toggle() {
    spawn_toggle_main_window(app_);
    settle();
  }
  void show() {
    post_show_main_window(app_);
    settle();
  }
};

TEST_F(VisibilityTest, ToggleShowsThenHidesAndHandsTheFocusBack) {
  toggle();
  EXPECT_TRUE(main_visible());
  EXPECT_EQ(toggle_texts(), kHideTexts);
  EXPECT_TRUE(in_order(ops(), {"activation.frontmost_app", "window.set_position main 600,213", "window.show main",
                               "window.set_focus main"}));
  EXPECT_TRUE(in_order(ops("activation."), {"activation.frontmost_app", "activation.set_accessory_policy",
                                            "activation.set_dock_visible false", "activation.activate_self",
                                            "activation.set_accessory_policy", "activation.set_dock_visible false"}));
  EXPECT_FALSE(shell_.activated_app());

  shell_.clear_operations();
  toggle();
  EXPECT_FALSE(main_visible());
  EXPECT_EQ(toggle_texts(), kShowTexts);
  EXPECT_TRUE(in_order(ops(), {"window.hide main", "activation.activate 20971523"}));
  EXPECT_EQ(shell_.activated_app(), kEditor);
  EXPECT_TRUE(lines_.err().empty());
}

// The settings window, centred over the shown launcher, covers it: a press
// must not hide what the user cannot see, so it brings the launcher forward.
TEST_F(VisibilityTest, APressWhileAnotherWindowIsInFrontOfTheShownLauncherBringsItForward) {
  toggle();
  const shell::FrontmostApp settings{0x1600001, 100};
  shell_.set_frontmost(settings);
  shell_.clear_operations();
  toggle();
  EXPECT_TRUE(main_visible());
  EXPECT_EQ(ops("window.hide"), Lines{});
  EXPECT_EQ(ops("window.set_focus"), Lines{"window.set_focus main"});
  EXPECT_EQ(ops("activation.activate_self"), Lines{"activation.activate_self"});
  EXPECT_EQ(toggle_texts(), kHideTexts);

  toggle();
  EXPECT_FALSE(main_visible());
  EXPECT_EQ(shell_.activated_app(), settings) << "the window that was in front gets the focus back";
}

TEST_F(VisibilityTest, ShowingAVisibleLauncherKeepsTheRememberedApplication) {
  show();
  shell_.set_frontmost(shell::FrontmostApp{77, std::nullopt});
  shell_.clear_operations();
  show();
  EXPECT_EQ(ops("activation.frontmost_app"), Lines{});
  EXPECT_EQ(ops("window.show"), Lines{});
  EXPECT_EQ(ops("window.set_position"), Lines{});
  EXPECT_EQ(ops("window.set_focus"), Lines{"window.set_focus main"});
  EXPECT_EQ(ops("activation.activate_self"), Lines{"activation.activate_self"});

  toggle();
  EXPECT_EQ(shell_.activated_app(), kEditor);
}

TEST_F(VisibilityTest, ASummonWithNoActiveWindowKeepsTheRememberedApplication) {
  use_commands();
  show();
  // The page hid the launcher without a focus return; then the editor closed
  // and no window is active when the launcher is summoned again.
  shell_.send_from_page("main", R"({"cmd":"plugin:window|hide","args":{"label":"main"}})", [](std::string) {});
  shell_.drain();
  ASSERT_FALSE(main_visible());
  shell_.set_frontmost(std::nullopt);
  toggle();
  ASSERT_TRUE(main_visible());
  toggle();
  EXPECT_EQ(shell_.activated_app(), kEditor);
}

TEST_F(VisibilityTest, AFocusReturnAskedForWhileHidingNeverUndoesALaterSummon) {
  use_commands();
  show();
  shell_.clear_operations();
  // The page hides on focus loss: the focus return, then the hide; the user
  // summons the launcher again at once.
  const auto from_page = [&](const char* message) { shell_.send_from_page("main", message, [](std::string) {}); };
  from_page(R"({"cmd":"restore_previous_app","args":{}})");
  from_page(R"({"cmd":"plugin:window|hide","args":{"label":"main"}})");
  post_toggle_main_window(app_);
  settle();
  shell_.drain();

  EXPECT_TRUE(main_visible());
  EXPECT_TRUE(in_order(ops(), {"activation.activate 20971523", "window.hide main", "window.show main",
                               "activation.activate_self"}));
  EXPECT_EQ(ops("activation.activate "), Lines{"activation.activate 20971523"});
}

// The page hides the launcher on a focus loss without a focus return: the
// user chose where the focus went. The application remembered is forgotten,
// so a later hide hands it no focus either. Under load the page may act on a
// focus loss after the user has summoned the launcher again: its late hide
// names the showing that lost the focus, and leaves the new one shown, with
// the application it remembered.
TEST_F(VisibilityTest, AFocusLossForgetsTheRememberedApplicationOfItsShowingOnly) {
  use_commands();
  const auto from_page = [&](std::string message) { shell_.send_from_page("main", std::move(message), [](std::string) {}); };
  const auto hide_for_focus_loss = [&](int showing) {
    const std::string shown = std::to_string(showing);
    from_page(R"({"cmd":"forget_previous_app","args":{"timesShown":)" + shown + "}}");
    from_page(R"({"cmd":"plugin:window|hide","args":{"label":"main","timesShown":)" + shown + "}}");
    settle();
    shell_.drain();
  };
  EXPECT_EQ(shell_.invoke_from_page("main", "plugin:event|listen",
                                    {{"event", "window://blur"}, {"target", "main"}, {"handler", 3}}),
            R"({"ok":true,"value":1})");
  show();
  shell_.set_focused_by_user("main", true);
  shell_.set_focused_by_user("main", false);
  shell_.drain();
  EXPECT_EQ(shell_.page_scripts("main"),
            Lines{R"(window.__QUILLBEACON__ && window.__QUILLBEACON__.deliver(3, {"event":"window://blur","id":1,"payload":{"timesShown":1,"toOwnWindow":false}});)"});
  hide_for_focus_loss(1);
  ASSERT_FALSE(main_visible());
  EXPECT_EQ(ops("activation.activate "), Lines{});

  // Summoned with no window active: nothing is remembered to hand back.
  shell_.set_frontmost(std::nullopt);
  toggle();
  toggle();
  EXPECT_EQ(ops("activation.activate "), Lines{});

  shell_.set_frontmost(kEditor);
  toggle();
  shell_.clear_operations();
  hide_for_focus_loss(2);
  EXPECT_TRUE(main_visible());
  EXPECT_EQ(ops("window.hide"), Lines{});
  toggle();
  EXPECT_FALSE(main_visible());
  EXPECT_EQ(ops("activation.activate "), Lines{"activation.activate 20971523"});
}

TEST_F(VisibilityTest, TheRememberedApplicationIsGivenBackOnce) {
  use_commands();
  show();
  shell_.clear_operations();

  EXPECT_EQ(shell_.invoke_from_page("main", "restore_previous_app", nlohmann::ordered_json::object()), R"({"ok":true,"value":null})");
  EXPECT_EQ(shell_.invoke_from_page("main", "restore_previous_app", nlohmann::ordered_json::object()), R"({"ok":true,"value":null})");
  EXPECT_EQ(ops("activation.activate "), Lines{"activation.activate 20971523"});
  EXPECT_EQ(ops("window."), Lines{});  // the page hides the launcher itself
  EXPECT_TRUE(main_visible());

  toggle();  // nothing is remembered any more
  EXPECT_EQ(ops("activation.activate "), Lines{"activation.activate 20971523"});
}

TEST_F(VisibilityTest, ACloseRequestHidesAndTheApplicationGoesOn) {
  show();
  shell_.request_close("main");
  ASSERT_TRUE(main());
  EXPECT_FALSE(main_visible());
  EXPECT_EQ(toggle_texts(), kShowTexts);
  EXPECT_FALSE(shell_.activated_app());  // the focus is not handed back
  EXPECT_FALSE(shell_.exit_code());

  show();
  shell_.fail("window.hide", "broken");
  shell_.request_close("main");
  ASSERT_TRUE(main());
  EXPECT_EQ(lines_.err(), Lines{"Failed to hide window on close request: broken"});
  EXPECT_EQ(toggle_texts(), kShowTexts);
}

TEST_F(VisibilityTest, GainingTheFocusSetsTheHideTexts) {
  EXPECT_EQ(toggle_texts(), kShowTexts);
  shell_.set_focused_by_user("main", true);
  EXPECT_EQ(toggle_texts(), kHideTexts);
  shell_.set_focused_by_user("main", false);
  EXPECT_EQ(toggle_texts(), kHideTexts);
}

TEST_F(VisibilityTest, OnlyMovesOfALauncherThatMayBeVisibleAreRemembered) {
  auto manager = services()->prompts;
  shell_.move_by_user("main", {100, 100});
  settle_past_delays();
  EXPECT_FALSE(manager.saved_window_position("DP-1"));

  show();
  shell_.move_by_user("main", {300, 300});
  ASSERT_TRUE(main()->set_size({900, 700}));
  settle_past_delays();
  EXPECT_EQ(manager.saved_window_position("DP-1"), (config_store::WindowPosition{300, 300}));
  EXPECT_EQ(manager.saved_window_size("DP-1"), (config_store::WindowSize{900, 700}));

  shell_.fail("window.is_visible", "unknown");
  shell_.move_by_user("main", {400, 350});
  shell_.clear_failures();
  settle_past_delays();
  EXPECT_EQ(manager.saved_window_position("DP-1"), (config_store::WindowPosition{400, 350}));
}

TEST_F(LauncherFixture, AShowBeforeTheSetupLeavesTheWindowWhereItWas) {
  post_show_main_window(app_);
  settle();
  EXPECT_TRUE(main_visible());
  EXPECT_EQ(ops("window.set_position"), Lines{});
  EXPECT_EQ(ops("activation.frontmost_app"), Lines{});
}

enum class Action { Toggle, Show };

struct Failure {
  const char* name;
  bool start_visible;
  const char* failing;
  Action action;
  Lines messages;
  bool visible_after;
  ToggleTexts texts;
  bool editor_activated;
};

void PrintTo(const Failure& failure, std::ostream* out) { *out << failure.name; }

class FailingOperationTest : public VisibilityTest, public ::testing::WithParamInterface<Failure> {};

TEST_P(FailingOperationTest, IsReportedAndTheRestGoesOn) {
  const Failure& c = GetParam();
  if (c.start_visible) show();  // the editor is remembered
  shell_.clear_operations();
  const size_t lines_before = lines_.err().size();
  shell_.fail(c.failing, "broken");
  c.action == Action::Toggle ? toggle() : show();
  shell_.clear_failures();

  const Lines all = lines_.err();
  EXPECT_EQ(Lines(all.begin() + static_cast<ptrdiff_t>(lines_before), all.end()), c.messages);
  EXPECT_EQ(main_visible(), c.visible_after);
  EXPECT_EQ(toggle_texts(), c.texts);
  EXPECT_EQ(shell_.activated_app(), c.editor_activated ? std::optional(kEditor) : std::nullopt);
  if (c.failing == std::string("window.show")) {
    EXPECT_EQ(ops("activation.activate_self"), Lines{});
  }
}

const ToggleTexts kOnlyMenuHide{"Show Quillbeacon", "Hide Quillbeacon"};
const char kTrayBroken[] = "Failed to update tray menu label: broken";

INSTANTIATE_TEST_SUITE_P(
    Launcher, FailingOperationTest,
    ::testing::Values(
        Failure{"visibility_on_toggle", false, "window.is_visible", Action::Toggle,
                {"Failed to get window visibility: broken"}, false, kShowTexts, false},
        Failure{"visibility_on_show", true, "window.is_visible", Action::Show,
                {"Failed to get window visibility: broken"}, true, kHideTexts, false},
        Failure{"show", false, "window.show", Action::Toggle, {"Failed to show window: broken"}, false, kHideTexts, false},
        Failure{"hide", true, "window.hide", Action::Toggle, {"Failed to hide window: broken"}, true, kShowTexts, true},
        Failure{"focus", false, "window.set_focus", Action::Show, {}, true, kHideTexts, false},
        Failure{"placement", false, "window.set_position", Action::Show, {}, true, kHideTexts, false},
        // The focus gained by the show sets the texts a second time.
        Failure{"tray_text", false, "tray.set_item_text", Action::Show, {kTrayBroken, kTrayBroken}, true,
                kOnlyMenuHide, false},
        Failure{"menu_text", true, "menu.set_item_text", Action::Toggle,
                {"Failed to update application menu label: broken"}, false, kOnlyMenuHide, true},
        Failure{"previous_application_quit", true, "activation.activate", Action::Toggle, {}, false, kShowTexts, false}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace qb::test

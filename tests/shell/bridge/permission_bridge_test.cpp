/*
 * Sends commands to a headless shell as a page would and compares the JSON text of each reply, to
 * fix which window may aim which command at which other window. The caller's label is passed apart
 * from the `label` argument, which names the target, so the two can differ. A refusal is an
 * ordinary reply with `ok` false and the command's name in its error.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

#include "shell/headless/headless_shell.h"
#include "support/fixture_context.h"

namespace qb::shell::bridge {
namespace {

using Json = nlohmann::ordered_json;

// Through the bridge: the label is the caller's, and changing commands may
// aim only at the caller's own window.
TEST(PermissionBridge, WindowCommandsNamingAnotherWindow) {
  shell::headless::HeadlessShell shell(test::fixture_context());
  // Only the settings window is created here; main comes with the shell, as the last check shows.
  ASSERT_TRUE(shell.create_window(*app_context::window_options_from_json(Json{{"label", "settings"}})));
  struct Case {
    std::string caller, command, target;
    bool allowed;
  };
  // The last row repeats the first row's command with the caller itself as target, so the refusal
  // is seen to hang on the target and not on `hide`.
  const std::vector<Case> cases = {
      {"main", "plugin:window|hide", "settings", false},
      {"main", "plugin:window|set_position", "settings", false},
      {"settings", "plugin:window|close", "main", false},
      {"settings", "plugin:window|minimize", "main", false},
      {"settings", "plugin:window|destroy", "main", false},
      {"settings", "plugin:window|start_dragging", "main", false},
      {"main", "plugin:window|show", "settings", true},
      {"main", "plugin:window|set_focus", "settings", true},
      {"settings", "plugin:window|is_visible", "main", true},
      {"main", "plugin:window|hide", "main", true},
  };
  for (const auto& c : cases) {
    const std::string reply = shell.invoke_from_page(c.caller, c.command, Json{{"label", c.target}});
    // An allowed command is checked only up to `ok`, whatever value it answers; a refusal must
    // match to the last character.
    if (c.allowed) {
      EXPECT_TRUE(reply.starts_with("{\"ok\":true")) << c.caller << " " << c.command << " " << reply;
    } else {
      EXPECT_EQ(reply, "{\"ok\":false,\"error\":\"Command " + c.command + " not allowed by ACL\"}") << c.caller;
    }
  }
  // A refused close or destroy that still took effect would pass the loop, so both windows must be
  // there afterwards.
  EXPECT_NE(shell.window("settings"), nullptr);
  EXPECT_NE(shell.window("main"), nullptr);
}

TEST(PermissionBridge, ThirdWindowAndForeignPagesReachNoPluginCommand) {
  shell::headless::HeadlessShell shell(test::fixture_context());
  ASSERT_TRUE(shell.create_window(*app_context::window_options_from_json(Json{{"label", "third"}})));
  // The arguments name no target, so this refusal cannot come from aiming at another window: it
  // hangs on the caller's label.
  EXPECT_EQ(shell.invoke_from_page("third", "plugin:window|show", Json::object()),
            R"({"ok":false,"error":"Command plugin:window|show not allowed by ACL"})");
  EXPECT_EQ(shell.invoke_from_page("main", "plugin:app|version", Json::object(), /*own_page=*/false),
            R"({"ok":false,"error":"Command plugin:app|version not allowed by ACL"})");
  // Same caller, command and arguments as the call before, with `own_page` left at its default:
  // the page alone made the difference.
  EXPECT_EQ(shell.invoke_from_page("main", "plugin:app|version", Json::object()), R"({"ok":true,"value":"1.2.1"})");
}

}  // namespace
}  // namespace qb::shell::bridge

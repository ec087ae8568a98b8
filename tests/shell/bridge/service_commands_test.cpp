/*
 * Calls the desktop service commands through the same entry a page uses and checks both ends: the
 * JSON reply the page gets, and what the headless shell recorded or now holds. Each test gets a
 * fresh shell from the fixture, sets the shell's answers or failures first, then invokes commands
 * in an order that matters, since later checks build on the state left by earlier calls. Failures
 * set on the shell come back to the page as the reply's error text.
 */
#include <gtest/gtest.h>

#include "shell/headless/headless_shell.h"
#include "support/fixture_context.h"

namespace qb::shell::bridge {
namespace {

using Json = nlohmann::ordered_json;

class ServiceCommandsTest : public ::testing::Test {
 protected:
  ServiceCommandsTest() : shell_(test::fixture_context()) {}

  // The label is the calling window's, so permissions are judged for main unless a test passes
  // another.
  std::string invoke(const std::string& command, const Json& args = Json::object(), const std::string& label = "main") {
    return shell_.invoke_from_page(label, command, args);
  }
  // The shell's record also holds window operations; dropping them lets a test compare the whole
  // remaining list, in order, without depending on the windows.
  std::vector<std::string> service_operations() {
    std::vector<std::string> found;
    for (const auto& operation : shell_.operations())
      if (!operation.starts_with("window.")) found.push_back(operation);
    return found;
  }

  shell::headless::HeadlessShell shell_;
};

TEST_F(ServiceCommandsTest, ClipboardAndLaunchAtLogin) {
  EXPECT_EQ(invoke("plugin:clipboard-manager|write_text", Json{{"text", "A prompt"}}), R"({"ok":true,"value":null})");
  EXPECT_EQ(shell_.clipboard_text(), "A prompt");
  // A missing `text` is an error naming the argument and the command; it is not taken as an empty
  // string to write.
  EXPECT_EQ(invoke("plugin:clipboard-manager|write_text", Json::object()),
            R"({"ok":false,"error":"invalid args `text` for command `plugin:clipboard-manager|write_text`: expected a string"})");

  EXPECT_EQ(invoke("plugin:autostart|is_enabled"), R"({"ok":true,"value":false})");
  EXPECT_EQ(invoke("plugin:autostart|enable"), R"({"ok":true,"value":null})");
  EXPECT_EQ(invoke("plugin:autostart|is_enabled"), R"({"ok":true,"value":true})");
  // The key names the service's operation, not the plugin command: `process.relaunch` further down
  // stands behind `plugin:process|restart`.
  shell_.fail("autostart.disable", "Cannot remove the login item: Permission denied (os error 13)", 1);
  EXPECT_EQ(invoke("plugin:autostart|disable"),
            R"json({"ok":false,"error":"Cannot remove the login item: Permission denied (os error 13)"})json");
  // The failed disable must leave the state that `enable` set above.
  EXPECT_TRUE(shell_.autostart_enabled());
}

TEST_F(ServiceCommandsTest, OpenerOpensOnlyLinksInItsScope) {
  EXPECT_EQ(invoke("plugin:opener|open_url", Json{{"url", "MAILTO:feedback@quillbeacon.example"}}),
            R"({"ok":true,"value":null})");
  EXPECT_EQ(invoke("plugin:opener|open_url", Json{{"url", "file:///etc/passwd"}}),
            R"({"ok":false,"error":"Not allowed to open the URL file:///etc/passwd: it is outside the opener's scope"})");
  // Comparing the whole list shows two things: the scheme sent as `MAILTO:` reaches the opener in
  // lower case, and the refused file URL never reaches it.
  EXPECT_EQ(service_operations(), std::vector<std::string>{"opener.open_url mailto:feedback@quillbeacon.example"});
}

TEST_F(ServiceCommandsTest, FolderDialogOpensAtTheGivenFolderAndAnswersTheFolderOrNull) {
  shell_.set_folder_answer("/home/user/Prompts");
  const Json one_folder{{"options", Json{{"directory", true}, {"multiple", false}}}};
  EXPECT_EQ(invoke("plugin:dialog|open", one_folder), R"({"ok":true,"value":"/home/user/Prompts"})");
  // No folder chosen is a success with null, so the page must tell it apart from an error reply.
  shell_.set_folder_answer(std::nullopt);
  const Json at_vault{{"options", Json{{"directory", true}, {"multiple", false}, {"defaultPath", "/home/user/Vault"}}}};
  EXPECT_EQ(invoke("plugin:dialog|open", at_vault), R"({"ok":true,"value":null})");
  EXPECT_EQ(service_operations(),
            (std::vector<std::string>{"dialog.choose_folder main ~", "dialog.choose_folder main /home/user/Vault"}))
      << "the dialog belongs to the calling window and opens at home unless told otherwise";
  EXPECT_EQ(invoke("plugin:dialog|open", Json{{"options", Json{{"directory", false}}}}),
            R"json({"ok":false,"error":"invalid args `options` for command `plugin:dialog|open`: only one folder can be chosen (directory: true)"})json");
  // A `defaultPath` of the wrong type is refused, not ignored in favour of the home folder.
  EXPECT_EQ(invoke("plugin:dialog|open", Json{{"options", Json{{"directory", true}, {"defaultPath", 7}}}}),
            R"json({"ok":false,"error":"invalid args `options` for command `plugin:dialog|open`: defaultPath must be a folder's path"})json");
}

TEST_F(ServiceCommandsTest, ThePageMayAskWhetherTheTrayIsShownAndEndTheProgram) {
  EXPECT_EQ(invoke("plugin:tray|has_host", Json::object(), "settings"), R"({"ok":true,"value":true})");
  shell_.set_tray_host(false);
  EXPECT_EQ(invoke("plugin:tray|has_host", Json::object(), "settings"), R"({"ok":true,"value":false})");
  // The exit code is empty until the page asks to exit, which tells "not asked" from an exit with
  // 0.
  EXPECT_EQ(shell_.exit_code(), std::nullopt);
  EXPECT_EQ(invoke("plugin:process|exit", Json::object(), "settings"), R"({"ok":true,"value":null})");
  EXPECT_EQ(shell_.exit_code(), 0);
}

TEST_F(ServiceCommandsTest, UpdaterAnswersTheReleaseAndStreamsProgressToTheCaller) {
  EXPECT_EQ(invoke("plugin:updater|check"), R"({"ok":true,"value":null})");
  shell_.set_update(UpdateInfo{"1.3.0", "Faster search", ""});
  // `currentVersion` is not among the values set above; the shell adds its own version to the
  // reply.
  EXPECT_EQ(invoke("plugin:updater|check"),
            R"({"ok":true,"value":{"version":"1.3.0","currentVersion":"1.2.1","notes":"Faster search","date":null}})");

  // Listening comes before the download so that its events have a receiver. The reply's 1 is the
  // listener's id and 7 is the page's own handler number; both return in the scripts below, as
  // `"id":1` and `deliver(7, ...)`.
  EXPECT_EQ(invoke("plugin:event|listen", Json{{"event", "updater://download-progress"}, {"target", "main"}, {"handler", 7}}),
            R"({"ok":true,"value":1})");
  EXPECT_EQ(invoke("plugin:updater|download_and_install"), R"({"ok":true,"value":null})");
  shell_.drain();
  // The `window.__QUILLBEACON__ &&` in front makes a script do nothing in a page where that object
  // is not there.
  EXPECT_EQ(shell_.page_scripts("main"),
            (std::vector<std::string>{
                R"(window.__QUILLBEACON__ && window.__QUILLBEACON__.deliver(7, {"event":"updater://download-progress","id":1,"payload":{"event":"Started","data":{"contentLength":0}}});)",
                R"(window.__QUILLBEACON__ && window.__QUILLBEACON__.deliver(7, {"event":"updater://download-progress","id":1,"payload":{"event":"Finished","data":{}}});)"}));

  // The same command succeeded just above, so the error can only come from the failure set here,
  // and its text reaches the page unchanged.
  shell_.fail("updater.download_and_install", "The update does not match its signature");
  EXPECT_EQ(invoke("plugin:updater|download_and_install"),
            R"({"ok":false,"error":"The update does not match its signature"})");
}

TEST_F(ServiceCommandsTest, RestartReportsAFailedRelaunch) {
  shell_.fail("process.relaunch", "the program cannot be started again");
  EXPECT_EQ(invoke("plugin:process|restart"), R"({"ok":false,"error":"the program cannot be started again"})");
  // Main may write the clipboard, as the first test shows, but not read it: permission is given
  // per command, not per plugin.
  EXPECT_EQ(invoke("plugin:clipboard-manager|read_text"),
            R"({"ok":false,"error":"Command plugin:clipboard-manager|read_text not allowed by ACL"})");
}

}  // namespace
}  // namespace qb::shell::bridge

// An in-memory shell for tests of the backend: windows, monitors, pointer,
// menus, tray, shortcut, clipboard and the other services live in memory.
//
// Every operation is written to an operation log ("window.show main",
// "clipboard.write_text hello") and can be made to fail with `fail`. Its
// main thread is a real thread of its own, so the threading rules of the
// shell hold here too. Scripted state (monitors, pointer, the frontmost
// application, dialog answers, update checks) is set by the test.
#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app_context/app_context.h"
#include "shell/shell.h"

namespace qb::shell::headless {

class HeadlessShell : public Shell {
 public:
  // Creates the context's windows marked `create` (hidden unless `visible`).
  explicit HeadlessShell(app_context::AppContext context);
  ~HeadlessShell() override;

  const app_context::AppContext& context() const { return context_; }

  // --- the test's side ---

  // Makes the operation `operation` ("window.show", "tray.create", ...) fail
  // with `text`: the next `times` calls, or every call while `times` is -1.
  void fail(const std::string& operation, const std::string& text, int times = -1);
  void clear_failures();
  std::vector<std::string> operations() const;
  void clear_operations();

  void set_monitors(std::vector<geometry::Monitor> monitors);  // the first is the primary
  void set_cursor(geometry::PhysicalPosition position);
  // The application in front; this program's own activation makes it none,
  // `activate` the one activated.
  void set_frontmost(std::optional<FrontmostApp> app);
  std::optional<FrontmostApp> activated_app() const;  // the last `activate`d application
  void set_folder_answer(std::optional<std::filesystem::path> folder);
  // Whether the desktop shows the tray icon; it does by default.
  void set_tray_host(bool shown);
  void set_update(std::optional<UpdateInfo> update);
  // Where `paths().resource_dir()` points; none by default.
  void set_resource_dir(std::filesystem::path folder);

  std::string clipboard_text() const;
  bool autostart_enabled() const;
  Menu app_menu() const;
  std::optional<TrayIconSpec> tray_icon() const;
  std::vector<std::string> registered_shortcuts() const;
  std::optional<int> exit_code() const;
  // The errors shown in a message window, as heading and text, and the
  // user's close of those still open.
  std::vector<std::pair<std::string, std::string>> shown_errors() const;
  void close_shown_errors();

  // The user's actions, delivered on the main thread like real ones.
  void press_shortcut(const std::string& shortcut, ShortcutState state);
  void choose_menu_item(const std::string& item_id);
  // The key of the application menu's `accelerator` ("CmdOrCtrl+R") in a
  // window: true when it chose its item, false when it went on to the page.
  bool press_accelerator(const std::string& accelerator);
  void choose_tray_item(const std::string& item_id);
  void click_tray(TrayClick click);
  // The window manager's close button; returns once the handlers ran.
  void request_close(const std::string& label);
  // The page of `label` loads again: its listeners are dropped and the
  // window's handlers get WindowPageLoaded.
  void reload_page(const std::string& label);
  // The web process of `label`'s page ends: its listeners are dropped and
  // the window's handlers get WindowPageGone.
  void end_page_process(const std::string& label);
  void move_by_user(const std::string& label, geometry::PhysicalPosition position);
  void set_focused_by_user(const std::string& label, bool focused);

  // A call from the page of window `label` through the command bridge; waits
  // for the reply envelope ({"ok":…}) at most `timeout`.
  std::string invoke_from_page(const std::string& label, const std::string& command,
                               const nlohmann::ordered_json& args, bool own_page = true,
                               std::chrono::milliseconds timeout = std::chrono::seconds(10));
  // Like `invoke_from_page`, with the message text exactly as the page posts it.
  std::string post_from_page(const std::string& label, std::string message, bool own_page = true,
                             std::chrono::milliseconds timeout = std::chrono::seconds(10));
  // Like `post_from_page`, without waiting: `on_reply` gets the envelope on
  // the main thread. Messages sent one after another arrive in that order.
  void send_from_page(const std::string& label, std::string message, std::function<void(std::string)> on_reply,
                      bool own_page = true);
  // The scripts the bridge ran in the page of `label` (event deliveries).
  std::vector<std::string> page_scripts(const std::string& label) const;
  // Waits until everything posted to the main thread so far has run.
  void drain();

  // --- Shell ---
  MainThread& main_thread() override;
  const paths::PathResolver& paths() const override;
  Monitors& monitors() override;
  Activation& activation() override;
  Menus& menus() override;
  Tray& tray() override;
  GlobalShortcuts& global_shortcuts() override;
  Clipboard& clipboard() override;
  Opener& opener() override;
  Dialogs& dialogs() override;
  Autostart& autostart() override;
  Updater& updater() override;
  common::Status register_service(Service service) override;
  std::shared_ptr<Window> window(const std::string& label) override;
  std::vector<std::string> window_labels() override;
  common::Result<std::shared_ptr<Window>> create_window(const app_context::WindowOptions& options) override;
  void set_command_dispatcher(std::shared_ptr<CommandDispatcher> dispatcher) override;
  int run(std::function<void()> ready) override;
  void exit(int code) override;
  common::Status relaunch() override;
  void emit_all(std::string_view event, const nlohmann::ordered_json& payload) override;

  struct State;

 private:
  struct Parts;
  const app_context::AppContext context_;
  std::unique_ptr<State> state_;
  std::unique_ptr<Parts> parts_;
};

}  // namespace qb::shell::headless

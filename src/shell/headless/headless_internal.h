// The headless shell's parts, shared by its source files: the main
// thread, the state every part works on, the windows (headless_window.cpp)
// and the desktop parts (headless_desktop.cpp).
#pragma once

#include <condition_variable>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>

#include "linux/xdg_paths.h"
#include "runtime/serial_worker.h"
#include "shell/bridge/page_bridge.h"
#include "shell/headless/headless_shell.h"

namespace qb::shell::headless {

using Json = nlohmann::ordered_json;

// A thread of its own that runs the posted tasks in order, as the event
// loop would (headless_main_thread.cpp).
class HeadlessMainThread : public MainThread {
 public:
  ~HeadlessMainThread() override;

  // Runs what is queued, then ends the thread; later posts are dropped.
  void stop();

  void post(std::function<void()> task) override;
  void run_and_wait(std::function<void()> task) override;
  bool is_main_thread() const override;

 private:
  runtime::SerialWorker worker_;
};

struct Failure {
  std::string text;
  int times;
};

class HeadlessWindow;

struct HeadlessShell::State {
  explicit State(HeadlessShell& shell)
      : bridge(shell, shell.context(), main, [this](const std::string& label, const std::string& js) {
          std::lock_guard lock(mutex);
          scripts[label].push_back(js);
        }) {}

  // Logs `operation` with its detail and answers an injected failure.
  common::Status check(const std::string& operation, const std::string& detail = "") {
    std::lock_guard lock(mutex);
    log.push_back(detail.empty() ? operation : operation + " " + detail);
    auto it = failures.find(operation);
    if (it == failures.end() || it->second.times == 0) return {};
    if (it->second.times > 0) --it->second.times;
    return std::unexpected(it->second.text);
  }

  std::optional<geometry::Monitor> monitor_at(geometry::PhysicalPosition point) {
    std::lock_guard lock(mutex);
    for (const auto& monitor : monitors)
      if (monitor.contains(point)) return monitor;
    return std::nullopt;
  }

  HeadlessMainThread main;
  mutable std::mutex mutex;
  std::vector<std::string> log;
  std::map<std::string, Failure> failures;

  std::map<std::string, std::shared_ptr<HeadlessWindow>> windows;
  std::map<std::string, std::vector<std::string>> scripts;
  std::vector<geometry::Monitor> monitors;
  geometry::PhysicalPosition cursor;
  std::optional<FrontmostApp> frontmost, activated;
  std::optional<std::filesystem::path> folder_answer;
  bool tray_host = true;
  std::vector<std::pair<std::string, std::string>> shown_errors;
  std::vector<std::function<void()>> open_errors;  // their `closed`
  std::optional<UpdateInfo> update;
  std::string clipboard;
  bool autostart = false;
  Menu app_menu;
  std::optional<TrayIconSpec> tray;
  std::map<std::string, std::function<void(ShortcutState)>> shortcuts;
  std::vector<MenuHandler> menu_handlers, tray_menu_handlers;
  std::function<bool()> accelerators_held;
  std::vector<std::function<void(const TrayClick&)>> tray_click_handlers;
  std::optional<int> exit_code;
  std::condition_variable exited;

  shell::bridge::PageBridge bridge;  // last: it uses the members above
};

// A window in memory. Besides the window's own operations, the test
// controls act through these as the user or the page would (main thread).
class HeadlessWindow : public Window {
 public:
  virtual void move_to(geometry::PhysicalPosition position) = 0;
  virtual void set_focused(bool focused) = 0;
  virtual void reload_page() = 0;
  virtual void end_page_process() = 0;
  virtual void request_close() = 0;
};

std::shared_ptr<HeadlessWindow> make_window(HeadlessShell::State& state, app_context::WindowOptions options,
                                            double scale);

// The services that one object answers for the shell.
class HeadlessDesktopServices : public GlobalShortcuts,
                                public Clipboard,
                                public Opener,
                                public Dialogs,
                                public Autostart,
                                public Updater {};

// Monitors, activation, menus, tray and the desktop services, all on the state.
struct DesktopParts {
  std::unique_ptr<Monitors> monitors;
  std::unique_ptr<Activation> activation;
  std::unique_ptr<Menus> menus;
  std::unique_ptr<Tray> tray;
  std::unique_ptr<HeadlessDesktopServices> services;
};

DesktopParts make_desktop_parts(HeadlessShell::State& state);

}  // namespace qb::shell::headless

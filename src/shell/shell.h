// The window shell: the one interface through which the backend reaches
// windows, the desktop and the pages. `gtk/` is the real desktop program,
// `headless/` an in-memory shell for tests; nothing above this interface
// depends on which one runs.
//
// A shell is built from the application context (each implementation takes
// it; this interface does not hold it, so it knows nothing of the context);
// it creates the context's windows whose `create` is set (`main`, hidden)
// before it is returned.
#pragma once

#include <nlohmann/json.hpp>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "paths/path_resolver.h"
#include "shell/command_dispatcher.h"
#include "shell/desktop.h"
#include "shell/event_sink.h"
#include "shell/main_thread.h"
#include "shell/menus.h"
#include "shell/services.h"
#include "shell/window.h"

namespace qb::shell {

// The services the start-up registers, in the order it registers them.
enum class Service { Clipboard, Updater, Process, Opener, Autostart, GlobalShortcut, Dialogs, SingleInstance };
std::string_view service_name(Service service);

class Shell : public EventSink {
 public:
  virtual MainThread& main_thread() = 0;
  virtual const paths::PathResolver& paths() const = 0;
  virtual Monitors& monitors() = 0;
  virtual Activation& activation() = 0;
  virtual Menus& menus() = 0;
  virtual Tray& tray() = 0;
  virtual GlobalShortcuts& global_shortcuts() = 0;
  virtual Clipboard& clipboard() = 0;
  virtual Opener& opener() = 0;
  virtual Dialogs& dialogs() = 0;
  virtual Autostart& autostart() = 0;
  virtual Updater& updater() = 0;

  // Starts a service. The single instance is the start-up's own, claimed
  // before any shell exists (a later launch must not open the display).
  virtual common::Status register_service(Service service) = 0;

  // The window with `label`, or null. Callable from any thread.
  virtual std::shared_ptr<Window> window(const std::string& label) = 0;
  virtual std::vector<std::string> window_labels() = 0;
  // Creates a window (the page's create request, or the context's
  // definitions); fails when the label is taken.
  virtual common::Result<std::shared_ptr<Window>> create_window(const app_context::WindowOptions& options) = 0;

  // Where application commands of the pages go. Without one they fail with
  // "Command <name> not found".
  virtual void set_command_dispatcher(std::shared_ptr<CommandDispatcher> dispatcher) = 0;

  // Runs the event loop until `exit`; returns the exit code. `ready` runs on
  // the main thread once the loop has started.
  virtual int run(std::function<void()> ready) = 0;
  virtual void exit(int code) = 0;
  // Starts the program again with its original arguments in this process
  // (which lets the single-instance lock go, its descriptor being
  // close-on-exec), so this process ends.
  virtual common::Status relaunch() = 0;
};

}  // namespace qb::shell

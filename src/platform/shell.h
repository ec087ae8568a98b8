// The window shell: the one interface through which the backend reaches
// windows, the desktop and the pages. `gtk/` is the real desktop program,
// `headless/` an in-memory shell for tests; nothing above this interface
// depends on which one runs.
//
// A shell is built from the application context; it creates the context's
// windows whose `create` is set (`main`, hidden) before it is returned.
#pragma once

#include <nlohmann/json.hpp>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/app_context.h"
#include "platform/command_dispatcher.h"
#include "platform/desktop.h"
#include "platform/event_sink.h"
#include "platform/main_thread.h"
#include "platform/menus.h"
#include "platform/path_resolver.h"
#include "platform/services.h"
#include "platform/window.h"

namespace qb::platform {

// The services the start-up registers, in the order it registers them.
enum class Service { Clipboard, Updater, Process, Opener, Autostart, GlobalShortcut, Dialogs, SingleInstance };
std::string_view service_name(Service service);

class Shell : public EventSink {
 public:
  const AppContext& context() const { return context_; }

  virtual MainThread& main_thread() = 0;
  virtual const PathResolver& paths() const = 0;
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

  // Starts a service. Registering the single instance while another instance
  // runs hands this launch's arguments to it; the caller then exits.
  virtual Status register_service(Service service) = 0;
  // Runs on the main thread when a second launch reached this instance.
  virtual void on_second_instance(std::function<void(std::vector<std::string> args)> handler) = 0;

  // The window with `label`, or null. Callable from any thread.
  virtual std::shared_ptr<Window> window(const std::string& label) = 0;
  virtual std::vector<std::string> window_labels() = 0;
  // Creates a window (the page's create request, or the context's
  // definitions); fails when the label is taken.
  virtual Result<std::shared_ptr<Window>> create_window(const WindowOptions& options) = 0;

  // Where application commands of the pages go. Without one they fail with
  // "Command <name> not found".
  virtual void set_command_dispatcher(std::shared_ptr<CommandDispatcher> dispatcher) = 0;

  // Runs the event loop until `exit`; returns the exit code. `ready` runs on
  // the main thread once the loop has started.
  virtual int run(std::function<void()> ready) = 0;
  virtual void exit(int code) = 0;
  // Starts the program again with its original arguments, after releasing
  // the single-instance lock, and ends this process.
  virtual Status relaunch() = 0;

 protected:
  explicit Shell(AppContext context) : context_(std::move(context)) {}

 private:
  AppContext context_;
};

}  // namespace qb::platform

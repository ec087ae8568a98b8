/*
 * Assembles the desktop program in a fixed order: context, shell, dispatcher, `main` window, event
 * loop. A failure in the first two or a missing `main` is logged and ends the run before the loop
 * starts; after that the loop's own result becomes the exit status.
 */
#include "shell/gtk/desktop_program.h"

#include <algorithm>

#include "common/diagnostics.h"
#include "shell/gtk/gtk_shell.h"

namespace qb::shell::gtk {

int run_desktop_program(int argc, char** argv, const app_context::AssetTable& pages,
                        std::shared_ptr<CommandDispatcher> dispatcher, UpdaterFactory make_updater) {
  // Skips the program's name, so argc must be at least 1.
  const std::vector<std::string> args(argv + 1, argv + argc);
  const bool hidden = std::find(args.begin(), args.end(), "--hidden") != args.end();
  const bool automation = std::find(args.begin(), args.end(), "--automation") != args.end();

  auto context = app_context::build_app_context(pages);
  if (!context) {
    common::log_error_line("The generated application context failed during its creation: " + context.error());
    return 101;
  }
  auto shell = make_gtk_shell(std::move(*context), GtkShellOptions{args, automation, std::move(make_updater)});
  if (!shell) {
    common::log_error_line("Quillbeacon cannot start: " + shell.error());
    return 1;
  }
  Shell& app = **shell;
  if (dispatcher) app.set_command_dispatcher(std::move(dispatcher));
  std::shared_ptr<Window> main = app.window("main");
  if (!main) {
    common::log_error_line("Main window not found");
    return 1;
  }
  // Set before the loop runs, so that the end of `main` asks for exit status 0 even if other
  // windows remain.
  main->on_event([&app](const WindowEvent& event) {
    if (std::holds_alternative<WindowDestroyed>(event)) app.exit(0);
  });
  return app.run([&] {
    if (hidden) return;
    // A failed show is only logged: the loop keeps running.
    if (auto shown = main->show(); !shown) common::log_error_line("Failed to show the main window: " + shown.error());
    (void)main->set_focus();
  });
}

}  // namespace qb::shell::gtk

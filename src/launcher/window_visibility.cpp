/*
 * Shows, hides and toggles the launcher window, and reacts to its events. The toggle and the show
 * first read the window's visibility and then act on it. On its way to showing a hidden window,
 * the show path stores the application in front in the services' `previous_app`, which the hide
 * path later reads to give the focus back. Both run as tasks that hold the window they were posted
 * for. The event handler keeps one shared state object, whose pending geometry saves are finished
 * when the program quits.
 */
#include "launcher/window_visibility.h"

#include "common/diagnostics.h"
#include "launcher/window_placement.h"

namespace qb::launcher {
namespace {

// The menus and the tray exist once the setup has made the services.
void update_toggle_label_if_set_up(const RunningApp& app, bool visible) {
  if (app.services.services()) update_toggle_label(app.shell, visible);
}

void restore_previous_app_if_set_up(const RunningApp& app) {
  if (auto services = app.services.services())
    restore_previous_app_focus(services->previous_app, app.shell.activation());
}

// Another window is in front of a shown launcher (the settings window,
// centred over it, covers it whole): the press brings the launcher forward,
// and that window gets the focus back once it hides.
bool brought_forward(const RunningApp& app, shell::Window& main) {
  auto services = app.services.services();
  if (!services) return false;
  // A failed query and an answer naming no application both end in false, and the toggle then goes
  // on to hide the window.
  auto frontmost = app.shell.activation().frontmost_app();
  if (!frontmost || !*frontmost) return false;
  // This must come before the call below: for a window already visible, that call records no
  // application, and its activation changes which one is in front.
  services->previous_app.replace(**frontmost);
  ensure_main_window_visible(app, main);
  return true;
}

void toggle_main_window(const RunningApp& app, shell::Window& main) {
  auto visible = main.is_visible();
  // With the visibility unknown, the toggle neither shows nor hides.
  if (!visible) return common::log_error_line("Failed to get window visibility: " + visible.error());
  if (!*visible) return ensure_main_window_visible(app, main);
  if (brought_forward(app, main)) return;
  if (auto hidden = main.hide(); !hidden) common::log_error_line("Failed to hide window: " + hidden.error());
  restore_previous_app_if_set_up(app);
  update_toggle_label_if_set_up(app, false);
}

// The window is looked up before posting, and the task's capture holds it until the task has run;
// `app` is copied as well.
template <class Task>
void spawn_with_main_window(const RunningApp& app, Task task) {
  auto main = app.shell.window(kMainWindow);
  if (!main) return;
  app.runtime.post([app, main = std::move(main), task] { task(app, *main); });
}

template <class Task>
void post_with_main_window(const RunningApp& app, Task task) {
  auto main = app.shell.window(kMainWindow);
  if (!main) return;
  app.shell.main_thread().post([app, main = std::move(main), task] { task(app, *main); });
}

// The state of `main_window_event_handler`: one debounce slot per kind.
struct MainWindowEvents {
  RunningApp app;
  // Weak, so the handler does not keep the window alive; `handle` ignores events that come after
  // it is gone.
  std::weak_ptr<shell::Window> main;
  app_state::PromptManager manager;
  // Separate slots, because `restart` cancels what is pending in its slot: a resize must not drop
  // the save of a move just before it.
  DebounceSlot moves, resizes;

  // Moves and resizes of a hidden window are not remembered.
  bool hidden(shell::Window& window) const {
    auto visible = window.is_visible();
    return visible && !*visible;
  }

  void handle(const shell::WindowEvent& event) {
    auto window = main.lock();
    if (!window) return;
    if (auto* moved = std::get_if<shell::WindowMoved>(&event)) {
      if (!hidden(*window)) restart_move_save(moves, app.runtime, window, manager, moved->position);
    } else if (auto* resized = std::get_if<shell::WindowResized>(&event)) {
      if (!hidden(*window)) restart_resize_save(resizes, app.runtime, window, manager, resized->size);
    } else if (auto* close = std::get_if<shell::WindowCloseRequested>(&event)) {
      // Refused before the hide is tried, so that the window survives for the next show even when
      // hiding fails.
      close->prevent_close();
      if (auto done = window->hide(); !done)
        common::log_error_line("Failed to hide window on close request: " + done.error());
      update_toggle_label_if_set_up(app, false);
    } else if (auto* focus = std::get_if<shell::WindowFocusChanged>(&event); focus && focus->focused) {
      update_toggle_label_if_set_up(app, true);
    }
  }
};

}  // namespace

void update_toggle_label(shell::Shell& shell, bool visible) {
  const std::string text(visible ? kHideLabel : kShowLabel);
  if (auto done = shell.tray().set_item_text(kTrayToggleId, text); !done)
    common::log_error_line("Failed to update tray menu label: " + done.error());
  if (auto done = shell.menus().set_item_text(kMenuToggleId, text); !done)
    common::log_error_line("Failed to update application menu label: " + done.error());
}

void activate_this_app(shell::Shell& shell) {
  // The tasks below hold only a reference to the activation object, which must still exist when
  // the main thread reaches them.
  shell::MainThread& main = shell.main_thread();
  shell::Activation& activation = shell.activation();
  // The accessory policy and the hidden Dock icon are asked for again after
  // the activation, which may bring them back on other desktops.
  main.post([&activation] { (void)activation.set_accessory_policy(); });
  main.post([&activation] { (void)activation.set_dock_visible(false); });
  main.post([&activation] { (void)activation.activate_self(); });
  main.post([&activation] { (void)activation.set_accessory_policy(); });
  main.post([&activation] { (void)activation.set_dock_visible(false); });
}

void ensure_main_window_visible(const RunningApp& app, shell::Window& main) {
  auto visible = main.is_visible();
  if (!visible) return common::log_error_line("Failed to get window visibility: " + visible.error());
  if (*visible) {
    (void)main.set_focus();
    update_toggle_label_if_set_up(app, true);
    activate_this_app(app.shell);
    return;
  }
  // Both steps belong before `show`: afterwards the launcher itself could be the application in
  // front, and the window would be seen jumping to its place.
  if (auto services = app.services.services()) {
    capture_frontmost_app(services->previous_app, app.shell.activation());
    position_window_on_current_screen(app.shell, main, services->prompts);
  }
  if (auto shown = main.show()) {
    (void)main.set_focus();
    activate_this_app(app.shell);
  } else {
    common::log_error_line("Failed to show window: " + shown.error());
  }
  update_toggle_label_if_set_up(app, true);
}

void spawn_toggle_main_window(const RunningApp& app) { spawn_with_main_window(app, toggle_main_window); }

void post_toggle_main_window(const RunningApp& app) { post_with_main_window(app, toggle_main_window); }

void post_show_main_window(const RunningApp& app) { post_with_main_window(app, ensure_main_window_visible); }

shell::WindowEventHandler main_window_event_handler(const RunningApp& app, std::weak_ptr<shell::Window> main,
                                                       app_state::PromptManager manager) {
  // Shared by the returned handler and the quit hook, so the slots live until both are gone.
  auto events = std::make_shared<MainWindowEvents>(app, std::move(main), std::move(manager));
  app.quitting.before_end([events] {
    events->moves.finish();
    events->resizes.finish();
  });
  return [events](const shell::WindowEvent& event) { events->handle(event); };
}

}  // namespace qb::launcher

// Showing and hiding the launcher window `main`, and handing the keyboard
// focus back and forth between it and the application the user was in.
//
// Showing a hidden launcher remembers the application in front, places the
// window on the screen under the pointer, shows, focuses and activates it; a
// toggle that hides it gives the focus back to the remembered application.
// The toggle items of the application menu and the tray menu name the
// action they perform. Nothing here reports a failure to its caller: each
// is written to standard error or dropped.
#pragma once

#include <memory>
#include <optional>
#include <string_view>

#include "app_state/prompt_manager.h"
#include "launcher/running_app.h"

namespace qb::launcher {

inline constexpr char kMainWindow[] = "main";
// The toggle items of the application menu and the tray menu, whose texts
// follow the launcher's visibility.
inline constexpr char kMenuToggleId[] = "menu_toggle";
inline constexpr char kTrayToggleId[] = "tray_toggle";
inline constexpr std::string_view kHideLabel = "Hide Quillbeacon";
inline constexpr std::string_view kShowLabel = "Show Quillbeacon";

// "Hide Quillbeacon" while `visible`, else "Show Quillbeacon", on the tray
// item, then on the application-menu item even when the first failed.
void update_toggle_label(shell::Shell& shell, bool visible);

// Posts this application's activation to the main thread without waiting.
void activate_this_app(shell::Shell& shell);

// Shows `main` (placed and with the frontmost application remembered when
// it was hidden), focuses and activates it; the toggle texts read "Hide".
void ensure_main_window_visible(const RunningApp& app, shell::Window& main);

// Start a task that hides a visible `main` (giving the focus back) or shows
// a hidden one; a `main` shown behind another window, one in front of it,
// is brought forward with the focus instead. Nothing when there is no `main`.
void spawn_toggle_main_window(const RunningApp& app);
// The toggle, or the show, as a task of the main thread, where the window
// operations run: a summon (the shortcut's, or a later launch's) then waits
// for no hand-over between threads, and runs after the page's messages
// already waiting there (a hide on focus loss among them).
void post_toggle_main_window(const RunningApp& app);
void post_show_main_window(const RunningApp& app);

// The handler of `main`'s events: the close button hides it, gaining the
// focus sets the "Hide" texts, and moves and resizes of the visible window
// (or of one whose visibility cannot be read) are saved, debounced; a save
// still waiting when the program quits is written before it ends.
shell::WindowEventHandler main_window_event_handler(const RunningApp& app, std::weak_ptr<shell::Window> main,
                                                       app_state::PromptManager manager);

}  // namespace qb::launcher

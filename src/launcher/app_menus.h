// The launcher's native entry points besides its page: the application
// menu, the tray icon with its menu, and the one global shortcut. Their
// handlers show or hide the launcher, ask its page to open the settings or
// reload, or quit.
#pragma once

#include <string>
#include <string_view>

#include "launcher/running_app.h"

namespace qb::launcher {

inline constexpr char kReloadId[] = "reload";
inline constexpr char kSettingsId[] = "settings";
inline constexpr char kQuitId[] = "quit";
inline constexpr char kTrayQuitId[] = "tray_quit";
inline constexpr char kTrayIconId[] = "quillbeacon-tray";

// "Edit" (the standard edit items), then the toggle, "Reload", "Settings..."
// and "Quit Quillbeacon" with Ctrl+Q, the way to quit where no tray is shown.
shell::Menu application_menu();
// The template image, "Quillbeacon" tooltip and the menu toggle, separator,
// "Quit Quillbeacon"; the menu does not open on a left click.
shell::TrayIconSpec tray_icon();

// `settings` and `reload` send "settings://open" and "app://reload" to the
// pages while `main` exists; the toggle items toggle; `quit` quits as the
// tray's item does; others do nothing.
void handle_app_menu_item(const RunningApp& app, const std::string& item_id);
// `tray_quit` quits (`request_quit`); `tray_toggle` toggles.
void handle_tray_menu_item(const RunningApp& app, const std::string& item_id);
// Every way of quitting: while a page holds the quit (see `Quitting`), the
// launcher is shown, when it is that page, and the pages are sent
// kQuitRequestedEvent; otherwise the program ends with status 0 once what
// must not be lost is done.
void request_quit(const RunningApp& app);
// Releasing the left button on the icon toggles; nothing else does.
void handle_tray_click(const RunningApp& app, const shell::TrayClick& click);

// A page is recording a new shortcut: the global shortcut and the menu's
// accelerators leave their keys to it.
bool shortcut_recording(const RunningApp& app);

// Adds `shortcut` (in the app's notation, "Option+Command+P") to the global
// shortcuts; pressing it toggles the launcher unless a shortcut is being
// recorded. A refusal is written as "Global shortcut unavailable; continuing
// without it: " and the cause, and returned.
common::Status register_global_shortcut(const RunningApp& app, const std::string& shortcut);

}  // namespace qb::launcher

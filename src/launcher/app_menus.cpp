/*
 * Builds the menu and tray descriptions and turns what the user picks from them into actions. The
 * item ids tie the two halves together: the handlers compare against the same constants the
 * builders put in, so a new item needs both. Toggles from menu, tray and shortcut go to the window
 * visibility helpers, and each quit goes through `request_quit`, which consults the state in
 * `app.quitting`.
 */
#include "launcher/app_menus.h"

#include "app_state/prompt_manager.h"
#include "common/diagnostics.h"
#include "launcher/tray_icon_svg.h"
#include "launcher/window_visibility.h"

namespace qb::launcher {
namespace {

using shell::MenuItem;

constexpr std::string_view kQuitLabel = "Quit Quillbeacon";

shell::MenuItem item(std::string id, std::string_view text, std::string accelerator = "") {
  return {shell::MenuItem::Kind::Item, std::move(id), std::string(text), std::move(accelerator), {}};
}

shell::MenuItem standard(std::string id) { return {shell::MenuItem::Kind::Predefined, std::move(id), "", "", {}}; }

shell::MenuItem separator() { return {shell::MenuItem::Kind::Separator, "", "", "", {}}; }

// The main window is only the condition; the event itself goes out through `emit_all`, with no
// payload.
void send_to_pages_if_main(const RunningApp& app, std::string_view event) {
  if (app.shell.window(kMainWindow)) app.shell.emit_all(event, nullptr);
}

void on_shortcut(const RunningApp& app, shell::ShortcutState state) {
  // Other states are dropped, so holding and releasing the keys toggles once.
  if (state != shell::ShortcutState::Pressed) return;
  // The page is recording a new shortcut: the press is meant for it.
  if (shortcut_recording(app)) return;
  post_toggle_main_window(app);
}

}  // namespace

bool shortcut_recording(const RunningApp& app) {
  auto services = app.services.services();
  // Without services there is nothing to record, so the answer is false and the shortcut still
  // toggles.
  return services && services->prompts.is_shortcut_recording();
}

shell::Menu application_menu() {
  // The edit entries are predefined items with an empty text, and `handle_app_menu_item` ignores
  // their ids.
  shell::MenuItem edit{shell::MenuItem::Kind::Submenu, "", "Edit", "",
                {standard("undo"), standard("redo"), separator(), standard("cut"), standard("copy"),
                 standard("paste"), standard("select_all")}};
  return {edit, item(kMenuToggleId, kHideLabel), item(kReloadId, "Reload", "CmdOrCtrl+R"),
          item(kSettingsId, "Settings...", "CmdOrCtrl+,"), item(kQuitId, kQuitLabel, "CmdOrCtrl+Q")};
}

shell::TrayIconSpec tray_icon() {
  const auto svg = tray_icon_svg();
  return {kTrayIconId,
          {svg.begin(), svg.end()},
          "Quillbeacon",
          {item(kTrayToggleId, kHideLabel), separator(), item(kTrayQuitId, kQuitLabel)},
          false};
}

void handle_app_menu_item(const RunningApp& app, const std::string& item_id) {
  if (item_id == kSettingsId) send_to_pages_if_main(app, "settings://open");
  else if (item_id == kReloadId) send_to_pages_if_main(app, "app://reload");
  else if (item_id == kMenuToggleId) spawn_toggle_main_window(app);
  else if (item_id == kQuitId) request_quit(app);
}

void handle_tray_menu_item(const RunningApp& app, const std::string& item_id) {
  if (item_id == kTrayQuitId) request_quit(app);
  else if (item_id == kTrayToggleId) spawn_toggle_main_window(app);
}

void handle_tray_click(const RunningApp& app, const shell::TrayClick& click) {
  // Acting on the release alone keeps one click from toggling twice, which would leave the
  // launcher as it was.
  if (click.button == shell::TrayClick::Button::Left && click.state == shell::TrayClick::State::Up)
    spawn_toggle_main_window(app);
}

void request_quit(const RunningApp& app) {
  // This call also notes the page as asked. If a page holds the quit, the first Ctrl+Q sends the
  // event; a second one before any answer gets no page and ends the program.
  auto page = app.quitting.page_to_ask();
  if (!page) return app.quitting.end();
  // The launcher's page asks in the launcher, in front with the focus.
  if (*page == kMainWindow) post_show_main_window(app);
  app.shell.emit_all(kQuitRequestedEvent, nullptr);
}

common::Status register_global_shortcut(const RunningApp& app, const std::string& shortcut) {
  // The callback keeps its own copy of `app`, since it runs after this function has returned.
  auto registered = app.shell.global_shortcuts().register_shortcut(
      shortcut, [app](shell::ShortcutState state) { on_shortcut(app, state); });
  if (!registered) common::log_error_line("Global shortcut unavailable; continuing without it: " + registered.error());
  return registered;
}

}  // namespace qb::launcher

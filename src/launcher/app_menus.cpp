#include "launcher/app_menus.h"

#include "common/diagnostics.h"
#include "launcher/tray_icon_png.h"
#include "launcher/window_visibility.h"
#include "prompts/prompt_manager.h"

namespace qb::lib {
namespace {

using platform::MenuItem;

MenuItem item(std::string id, std::string_view text, std::string accelerator = "") {
  return {MenuItem::Kind::Item, std::move(id), std::string(text), std::move(accelerator), {}};
}

MenuItem standard(std::string id) { return {MenuItem::Kind::Predefined, std::move(id), "", "", {}}; }

MenuItem separator() { return {MenuItem::Kind::Separator, "", "", "", {}}; }

void send_to_pages_if_main(const RunningApp& app, std::string_view event) {
  if (app.shell.window(kMainWindow)) app.shell.emit_all(event, nullptr);
}

void on_shortcut(const RunningApp& app, platform::ShortcutState state) {
  if (state != platform::ShortcutState::Pressed) return;
  // The page is recording a new shortcut: the press is meant for it.
  if (shortcut_recording(app)) return;
  post_toggle_main_window(app);
}

}  // namespace

bool shortcut_recording(const RunningApp& app) {
  auto manager = app.state.get<PromptManager>();
  return manager && manager->is_shortcut_recording();
}

platform::Menu application_menu() {
  MenuItem edit{MenuItem::Kind::Submenu, "", "Edit", "",
                {standard("undo"), standard("redo"), separator(), standard("cut"), standard("copy"),
                 standard("paste"), standard("select_all")}};
  return {edit, item(kMenuToggleId, kHideLabel), item(kReloadId, "Reload", "CmdOrCtrl+R"),
          item(kSettingsId, "Settings...", "CmdOrCtrl+,")};
}

platform::TrayIconSpec tray_icon() {
  const auto png = tray_icon_png();
  return {kTrayIconId,
          {png.begin(), png.end()},
          "Quillbeacon",
          {item(kTrayToggleId, kHideLabel), separator(), item(kTrayQuitId, "Quit Quillbeacon")},
          false};
}

void handle_app_menu_item(const RunningApp& app, const std::string& item_id) {
  if (item_id == kSettingsId) send_to_pages_if_main(app, "settings://open");
  else if (item_id == kReloadId) send_to_pages_if_main(app, "app://reload");
  else if (item_id == kMenuToggleId) spawn_toggle_main_window(app);
}

void handle_tray_menu_item(const RunningApp& app, const std::string& item_id) {
  if (item_id == kTrayQuitId) app.shell.exit(0);
  else if (item_id == kTrayToggleId) spawn_toggle_main_window(app);
}

void handle_tray_click(const RunningApp& app, const platform::TrayClick& click) {
  if (click.button == platform::TrayClick::Button::Left && click.state == platform::TrayClick::State::Up)
    spawn_toggle_main_window(app);
}

platform::Status register_global_shortcut(const RunningApp& app, const std::string& shortcut) {
  auto registered = app.shell.global_shortcuts().register_shortcut(
      shortcut, [app](platform::ShortcutState state) { on_shortcut(app, state); });
  if (!registered) log_error_line("Global shortcut unavailable; continuing without it: " + registered.error());
  return registered;
}

}  // namespace qb::lib

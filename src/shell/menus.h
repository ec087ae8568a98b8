// The application menu and the tray icon with its menu.
//
// Menus are plain data; items are named by id, and a chosen item reaches the
// menu handler with that id on the main thread.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "common/result.h"

namespace qb::shell {

struct MenuItem {
  enum class Kind { Item, Separator, Submenu, Predefined };
  Kind kind = Kind::Item;
  std::string id;           // items; predefined items: "cut", "copy", "paste", "select_all", "undo", "redo"
  std::string text;         // items and submenus
  std::string accelerator;  // in the app's notation ("CmdOrCtrl+R"); empty for none
  std::vector<MenuItem> children;  // submenus
  bool operator==(const MenuItem&) const = default;
};

using Menu = std::vector<MenuItem>;
using MenuHandler = std::function<void(const std::string& item_id)>;

class Menus {
 public:
  virtual ~Menus() = default;
  // The menu of every window, with its accelerators.
  virtual common::Status set_app_menu(Menu menu) = 0;
  // Changes the text of the item `item_id` of the application menu.
  virtual common::Status set_item_text(const std::string& item_id, const std::string& text) = 0;
  virtual void on_menu_event(MenuHandler handler) = 0;
  // While `held` answers true, an accelerator chooses nothing and its key
  // goes on to the focused page (one recording a shortcut takes it there).
  virtual void hold_accelerators_while(std::function<bool()> held) = 0;
};

struct TrayIconSpec {
  std::string id;
  std::string svg;  // a symbolic icon, painted in the panel's colour
  std::string tooltip;
  Menu menu;
  bool show_menu_on_left_click = false;
};

struct TrayClick {
  enum class Button { Left, Right, Middle };
  enum class State { Down, Up };
  Button button = Button::Left;
  State state = State::Up;
};

class Tray {
 public:
  virtual ~Tray() = default;
  virtual common::Status create(TrayIconSpec tray_spec) = 0;
  virtual common::Status set_item_text(const std::string& item_id, const std::string& text) = 0;
  virtual void on_menu_event(MenuHandler handler) = 0;
  virtual void on_click(std::function<void(const TrayClick&)> handler) = 0;
  // Takes the icon off the desktop; nothing when there is none.
  virtual void remove() = 0;
  // Whether the desktop shows the icon at all: a status-notifier host or a
  // system tray is there. `done` gets the answer.
  virtual void find_host(std::function<void(bool shown)> done) = 0;
};

}  // namespace qb::shell

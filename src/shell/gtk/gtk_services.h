// The GTK shell's desktop services: activation and the frontmost
// application (X11 _NET_ACTIVE_WINDOW), the application menu's accelerators,
// the tray icon (ayatana-appindicator), the global shortcut (keybinder),
// clipboard, opener and the folder dialog. Each runs its GTK and X calls on
// the main thread and may be called from any thread.
#pragma once

#include <gtk/gtk.h>

#include <filesystem>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "shell/desktop.h"
#include "shell/gtk/summon_timing.h"
#include "shell/main_thread.h"
#include "shell/menus.h"
#include "shell/services.h"

namespace qb::shell::gtk {

// The X time of the user's event being handled: the global shortcut's key
// press from its handler on until the main loop has nothing more urgent to
// run (the tasks the handler posted, and theirs), else GTK's current event;
// GDK_CURRENT_TIME when there is none. A window shown or activated with it
// gets the focus the user asked for at once, without a round trip for the
// server's time. Main thread.
guint32 current_user_time();

// Brings a shown `window` to the front with the focus, past focus-stealing
// prevention, at the user's event time or else the server's. Main thread.
void bring_to_front(GtkWindow* window);

// The GTK window of a shell window by label, or null (main thread).
using GtkWindowLookup = std::function<GtkWindow*(const std::string& label)>;

class GtkActivation : public Activation {
 public:
  GtkActivation(MainThread& main, GtkWindowLookup windows);
  common::Status set_accessory_policy() override { return {}; }
  common::Status set_dock_visible(bool) override { return {}; }
  // Presents `main` with the current user event's time (without one, the X
  // server's) and asks the window manager to activate it as a pager would
  // (source indication 2), which focus-stealing prevention lets through.
  common::Status activate_self() override;
  // The window of _NET_ACTIVE_WINDOW with its _NET_WM_PID (old clients set
  // none); none without a window manager or when it is one of ours.
  common::Result<std::optional<FrontmostApp>> frontmost_app() override;
  // Activates the window again; a window that is gone is no error, nothing happens.
  common::Status activate(const FrontmostApp& app) override;

 private:
  MainThread& main_;
  GtkWindowLookup windows_;
};

// The application menu: a model whose accelerators ("CmdOrCtrl+R") work in
// every window that was attached; the predefined edit items are left to the
// web view, which handles their keys itself.
class GtkMenus : public Menus {
 public:
  explicit GtkMenus(MainThread& main);
  ~GtkMenus() override;
  void attach(GtkWindow* window);  // main thread

  common::Status set_app_menu(Menu menu) override;
  common::Status set_item_text(const std::string& item_id, const std::string& text) override;
  void on_menu_event(MenuHandler handler) override;
  void hold_accelerators_while(std::function<bool()> held) override;

 private:
  static gboolean on_accelerator(GtkAccelGroup*, GObject*, guint, GdkModifierType, gpointer item);
  void choose(const std::string& item_id);

  MainThread& main_;
  GtkAccelGroup* accelerators_ = nullptr;
  Menu menu_;
  std::vector<std::pair<guint, GdkModifierType>> connected_;
  std::vector<std::unique_ptr<std::string>> accelerator_ids_;  // the closures' item ids
  MenuHandler handler_;
  std::function<bool()> accelerators_held_;
};

// The tray icon as a StatusNotifierItem. The indicator reports no clicks on
// the icon (hosts open its menu): its secondary activation (the host's
// middle click) chooses the first menu item instead, so `on_click` handlers
// are kept but never called. The icon, "<id>-symbolic.svg", is written to
// `icon_folder`, the icon theme path the host is given.
// The session bus is connected on a thread of its own from construction on,
// so `create` does not wait for it on the main thread. An indicator that
// went on without a connection is made again (see gtk_menus.cpp).
class GtkTray : public Tray {
 public:
  GtkTray(MainThread& main, std::filesystem::path icon_folder);
  ~GtkTray() override;

  common::Status create(TrayIconSpec tray_spec) override;
  common::Status set_item_text(const std::string& item_id, const std::string& text) override;
  void on_menu_event(MenuHandler handler) override;
  void on_click(std::function<void(const TrayClick&)> handler) override;
  void remove() override;
  // A host is registered with the StatusNotifierWatcher, or an XEmbed
  // system tray holds its X selection (the indicator then falls back to it).
  void find_host(std::function<void(bool)> done) override;

 private:
  struct Icon;
  std::unique_ptr<Icon> make_icon();
  static void on_gio_critical(const gchar* domain, GLogLevelFlags level, const gchar* message, gpointer tray);

  MainThread& main_;
  std::filesystem::path icon_folder_;
  std::future<GDBusConnection*> bus_;  // null: no session bus
  TrayIconSpec spec_;
  std::string icon_name_;
  std::unique_ptr<Icon> icon_;
  guint gio_criticals_ = 0;  // the log handler that sees an indicator lose its connection
  guint remake_ = 0;         // the idle source that makes the icon again
  MenuHandler menu_handler_;
  std::function<void(const TrayClick&)> click_handler_;
};

class GtkGlobalShortcuts : public GlobalShortcuts {
 public:
  // Each press is the start of a summon for `timing`.
  GtkGlobalShortcuts(MainThread& main, SummonTiming& timing);
  ~GtkGlobalShortcuts() override;
  // Grabs the keys for the whole X display; keybinder reports presses only.
  // The press is the current user event while its handler runs. Keys held
  // down call the handler once: their repeated presses until the release
  // are dropped.
  common::Status register_shortcut(const std::string& shortcut, std::function<void(ShortcutState)> handler) override;
  common::Status unregister_all() override;

 private:
  struct Binding;
  static void on_key(const char* accelerator, void* binding);
  static GdkFilterReturn on_root_event(GdkXEvent* event, GdkEvent*, gpointer self);

  MainThread& main_;
  SummonTiming& timing_;
  std::vector<std::unique_ptr<Binding>> bindings_;  // main thread
};

class GtkClipboardService : public Clipboard {
 public:
  explicit GtkClipboardService(MainThread& main) : main_(main) {}
  common::Status write_text(const std::string& text) override;

 private:
  MainThread& main_;
};

// Opens with the desktop's default handlers (GIO), never through a shell.
class GtkOpener : public Opener {
 public:
  common::Status open_url(const std::string& url) override;
  common::Status open_folder(const std::filesystem::path& folder) override;
  // org.freedesktop.FileManager1.ShowItems on the session bus, else the folder.
  common::Status reveal(const std::filesystem::path& file) override;
};

class GtkDialogs : public Dialogs {
 public:
  GtkDialogs(MainThread& main, GtkWindowLookup windows);
  // GTK's chooser (no portal on X11), at `start_folder` when it is a folder.
  void choose_folder(const std::string& parent_label, const std::optional<std::filesystem::path>& start_folder,
                     std::function<void(common::Result<std::optional<std::filesystem::path>>)> done) override;
  // A window of its own, centred and above the others, with a Close button
  // that Enter and Escape press; its title is the heading.
  void show_error(const std::string& heading, const std::string& text, std::function<void()> closed) override;

 private:
  MainThread& main_;
  GtkWindowLookup windows_;
};

}  // namespace qb::shell::gtk

#include <libayatana-appindicator/app-indicator.h>

#include <cstring>
#include <system_error>
#include <utility>

#include "common/file_io.h"
#include "common/os_error.h"
#include "linux/shortcut_notation.h"
#include "shell/gtk/gtk_services.h"

#include <gdk/gdkx.h>

// Xlib's macro would hide the shell's Status.
#undef Status

namespace qb::shell::gtk {
namespace {

// An XEmbed system tray owns the selection _NET_SYSTEM_TRAY_S<screen>.
bool system_tray_runs() {
  GdkDisplay* display = gdk_display_get_default();
  if (!display || !GDK_IS_X11_DISPLAY(display)) return false;
  Display* x = GDK_DISPLAY_XDISPLAY(display);
  const std::string selection = "_NET_SYSTEM_TRAY_S" + std::to_string(DefaultScreen(x));
  return XGetSelectionOwner(x, XInternAtom(x, selection.c_str(), False)) != None;
}

void answer_host_registered(GObject* bus, GAsyncResult* result, gpointer data) {
  std::unique_ptr<std::function<void(bool)>> done(static_cast<std::function<void(bool)>*>(data));
  GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(bus), result, nullptr);
  bool registered = false;
  if (reply) {
    GVariant* value = nullptr;
    g_variant_get(reply, "(v)", &value);
    registered = g_variant_is_of_type(value, G_VARIANT_TYPE_BOOLEAN) && g_variant_get_boolean(value);
    g_variant_unref(value);
    g_variant_unref(reply);
  }
  (*done)(registered || system_tray_runs());
}

MenuItem* find_item(Menu& menu, const std::string& id) {
  for (auto& item : menu) {
    if (item.kind == MenuItem::Kind::Item && item.id == id) return &item;
    if (auto* inner = find_item(item.children, id)) return inner;
  }
  return nullptr;
}

// The indicator looks for the status-notifier watcher and for its own
// session-bus connection at once, and uses that connection once the watcher
// is found: found first (a loaded machine), it has none, GLib refuses the
// watcher's proxy with "g_dbus_proxy_new: assertion 'G_IS_DBUS_CONNECTION
// (connection)' failed", and the icon never registers. That refusal is the
// one sign of it; the indicator is made again, after the library's call.
bool lost_its_connection(const gchar* message) {
  return g_str_has_prefix(message, "g_dbus_proxy_new: ") && std::strstr(message, "G_IS_DBUS_CONNECTION");
}

}  // namespace

GtkMenus::GtkMenus(MainThread& main) : main_(main) {
  main_.run_and_wait([&] { accelerators_ = gtk_accel_group_new(); });
}

GtkMenus::~GtkMenus() {
  if (accelerators_) g_object_unref(accelerators_);
}

void GtkMenus::attach(GtkWindow* window) { gtk_window_add_accel_group(window, accelerators_); }

gboolean GtkMenus::on_accelerator(GtkAccelGroup* group, GObject*, guint, GdkModifierType, gpointer item) {
  auto* self = static_cast<GtkMenus*>(g_object_get_data(G_OBJECT(group), "qb-menus"));
  if (!self) return TRUE;
  // Not handled: GTK hands the key on to the focused web view.
  if (self->accelerators_held_ && self->accelerators_held_()) return FALSE;
  self->choose(*static_cast<std::string*>(item));
  return TRUE;
}

void GtkMenus::hold_accelerators_while(std::function<bool()> held) {
  main_.run_and_wait([&] { accelerators_held_ = std::move(held); });
}

void GtkMenus::choose(const std::string& item_id) {
  if (handler_) handler_(item_id);
}

common::Status GtkMenus::set_app_menu(Menu menu) {
  // Every accelerator is checked before any is installed.
  std::vector<std::pair<std::string, std::string>> accelerators;
  std::function<common::Status(const Menu&)> collect = [&](const Menu& items) -> common::Status {
    for (const auto& item : items) {
      if (item.kind == MenuItem::Kind::Submenu)
        if (auto inner = collect(item.children); !inner) return inner;
      if (item.kind != MenuItem::Kind::Item || item.accelerator.empty()) continue;
      auto accelerator = linux::gtk_accelerator(item.accelerator);
      if (!accelerator) return std::unexpected("the accelerator of the menu item " + item.id + ": " + accelerator.error());
      accelerators.emplace_back(item.id, *accelerator);
    }
    return {};
  };
  if (auto checked = collect(menu); !checked) return checked;
  main_.run_and_wait([&] {
    g_object_set_data(G_OBJECT(accelerators_), "qb-menus", this);
    for (const auto& [key, modifiers] : connected_) gtk_accel_group_disconnect_key(accelerators_, key, modifiers);
    connected_.clear();
    accelerator_ids_.clear();
    for (const auto& [id, accelerator] : accelerators) {
      guint key = 0;
      GdkModifierType modifiers{};
      gtk_accelerator_parse(accelerator.c_str(), &key, &modifiers);
      auto& kept = accelerator_ids_.emplace_back(std::make_unique<std::string>(id));
      gtk_accel_group_connect(accelerators_, key, modifiers, GTK_ACCEL_VISIBLE,
                              g_cclosure_new(G_CALLBACK(on_accelerator), kept.get(), nullptr));
      connected_.emplace_back(key, modifiers);
    }
    menu_ = std::move(menu);
  });
  return {};
}

common::Status GtkMenus::set_item_text(const std::string& item_id, const std::string& text) {
  common::Status status = std::unexpected("the application menu has no item " + item_id);
  main_.run_and_wait([&] {
    if (MenuItem* item = find_item(menu_, item_id)) {
      item->text = text;
      status = {};
    }
  });
  return status;
}

void GtkMenus::on_menu_event(MenuHandler handler) {
  main_.run_and_wait([&] { handler_ = std::move(handler); });
}

struct GtkTray::Icon {
  GDBusConnection* bus = nullptr;
  AppIndicator* indicator = nullptr;
  GtkWidget* menu = nullptr;
  std::map<std::string, GtkWidget*> items;
  std::vector<std::unique_ptr<std::string>> ids;
  bool lost = false;  // went on without a connection (see `lost_its_connection`)

  ~Icon() {
    // A lost one is held by a reference its library never gives back: it is
    // disposed, so that it neither watches the bus nor comes onto it later.
    // (Disposed twice, which a last unref would do, the library frees twice.)
    if (indicator && lost) g_object_run_dispose(G_OBJECT(indicator));
    if (indicator) g_object_unref(indicator);
    if (menu) g_object_unref(menu);
    if (bus) g_object_unref(bus);
  }
};

GtkTray::GtkTray(MainThread& main, std::filesystem::path icon_folder)
    : main_(main),
      icon_folder_(std::move(icon_folder)),
      bus_(std::async(std::launch::async, [] { return g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr); })) {}

GtkTray::~GtkTray() {
  remove();
  if (bus_.valid())
    if (GDBusConnection* bus = bus_.get()) g_object_unref(bus);
}

common::Status GtkTray::create(TrayIconSpec tray_spec) {
  std::error_code error;
  std::filesystem::create_directories(icon_folder_, error);
  if (error)
    return std::unexpected("Cannot create the tray icon folder " + icon_folder_.string() + ": " +
                           common::os_error_text(error));
  // The "-symbolic" name tells the host to paint the icon in the panel's colour.
  const std::string icon_name = (tray_spec.id.empty() ? "tray" : tray_spec.id) + "-symbolic";
  if (auto written = common::write_file_durably(icon_folder_ / (icon_name + ".svg"), tray_spec.svg); !written)
    return std::unexpected("Cannot write the tray icon: " + written.error());

  common::Status status;
  main_.run_and_wait([&] {
    if (icon_) {
      status = std::unexpected("the tray icon exists already");
      return;
    }
    spec_ = std::move(tray_spec);
    icon_name_ = icon_name;
    // Without a status-notifier host the indicator falls back to a status
    // icon and looks its folder up in the theme's search path, reading past
    // the end of that list when the folder is missing from it.
    static bool folder_in_theme = false;
    if (!std::exchange(folder_in_theme, true))
      gtk_icon_theme_append_search_path(gtk_icon_theme_get_default(), icon_folder_.c_str());
    gio_criticals_ = g_log_set_handler("GLib-GIO", G_LOG_LEVEL_CRITICAL, on_gio_critical, this);
    icon_ = make_icon();
    if (!icon_->indicator) {
      icon_.reset();
      status = std::unexpected("the tray icon cannot be created");
    }
  });
  return status;
}

std::unique_ptr<GtkTray::Icon> GtkTray::make_icon() {
  auto icon = std::make_unique<Icon>();
  // Connected first, the indicator finds GLib's shared connection ready. No
  // bus is no error: the icon just shows nowhere.
  icon->bus = bus_.valid() ? bus_.get() : g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  icon->menu = gtk_menu_new();
  g_object_ref_sink(icon->menu);
  GtkWidget* first = nullptr;
  for (const auto& item : spec_.menu) {
    GtkWidget* widget = nullptr;
    if (item.kind == MenuItem::Kind::Separator) {
      widget = gtk_separator_menu_item_new();
    } else if (item.kind == MenuItem::Kind::Item) {
      widget = gtk_menu_item_new_with_label(item.text.c_str());
      auto& id = icon->ids.emplace_back(std::make_unique<std::string>(item.id));
      g_object_set_data(G_OBJECT(widget), "qb-tray", this);
      g_signal_connect(widget, "activate", G_CALLBACK(+[](GtkMenuItem* chosen, gpointer data) {
                         auto* tray = static_cast<GtkTray*>(g_object_get_data(G_OBJECT(chosen), "qb-tray"));
                         if (tray->menu_handler_) tray->menu_handler_(*static_cast<std::string*>(data));
                       }),
                       id.get());
      icon->items[item.id] = widget;
      if (!first) first = widget;
    } else {
      continue;  // the tray menu holds plain items and separators
    }
    gtk_menu_shell_append(GTK_MENU_SHELL(icon->menu), widget);
  }
  gtk_widget_show_all(icon->menu);
  icon->indicator = app_indicator_new_with_path(spec_.id.c_str(), icon_name_.c_str(),
                                                APP_INDICATOR_CATEGORY_APPLICATION_STATUS, icon_folder_.c_str());
  if (!icon->indicator) return icon;
  app_indicator_set_title(icon->indicator, spec_.tooltip.c_str());
  app_indicator_set_icon_full(icon->indicator, icon_name_.c_str(), spec_.tooltip.c_str());
  app_indicator_set_menu(icon->indicator, GTK_MENU(icon->menu));
  if (first) app_indicator_set_secondary_activate_target(icon->indicator, first);
  app_indicator_set_status(icon->indicator, APP_INDICATOR_STATUS_ACTIVE);
  return icon;
}

void GtkTray::on_gio_critical(const gchar* domain, GLogLevelFlags level, const gchar* message, gpointer data) {
  auto* tray = static_cast<GtkTray*>(data);
  if (tray->main_.is_main_thread() && tray->icon_ && !tray->remake_ && lost_its_connection(message)) {
    tray->icon_->lost = true;
    tray->remake_ = g_idle_add(
        [](gpointer data) {
          auto* tray = static_cast<GtkTray*>(data);
          tray->remake_ = 0;
          if (!tray->icon_) return G_SOURCE_REMOVE;  // removed meanwhile
          tray->icon_.reset();
          tray->icon_ = tray->make_icon();
          return G_SOURCE_REMOVE;
        },
        tray);
  }
  g_log_default_handler(domain, level, message, nullptr);
}

common::Status GtkTray::set_item_text(const std::string& item_id, const std::string& text) {
  common::Status status = std::unexpected("the tray menu has no item " + item_id);
  main_.run_and_wait([&] {
    if (!icon_) return;
    auto it = icon_->items.find(item_id);
    if (it == icon_->items.end()) return;
    gtk_menu_item_set_label(GTK_MENU_ITEM(it->second), text.c_str());
    find_item(spec_.menu, item_id)->text = text;  // an icon made again shows it too
    status = {};
  });
  return status;
}

void GtkTray::on_menu_event(MenuHandler handler) {
  main_.run_and_wait([&] { menu_handler_ = std::move(handler); });
}

void GtkTray::on_click(std::function<void(const TrayClick&)> handler) {
  main_.run_and_wait([&] { click_handler_ = std::move(handler); });
}

void GtkTray::remove() {
  main_.run_and_wait([&] {
    // A lost indicator is not made again, nor another one watched for.
    if (remake_) g_source_remove(std::exchange(remake_, 0));
    if (gio_criticals_) g_log_remove_handler("GLib-GIO", std::exchange(gio_criticals_, 0));
    // Passive first: the host hides the item as it is told, before the
    // indicator's objects leave the bus.
    if (icon_ && icon_->indicator) app_indicator_set_status(icon_->indicator, APP_INDICATOR_STATUS_PASSIVE);
    icon_.reset();
  });
}

void GtkTray::find_host(std::function<void(bool)> done) {
  main_.post([this, done = std::move(done)]() mutable {
    GDBusConnection* bus = icon_ ? icon_->bus : nullptr;
    if (!bus) return done(system_tray_runs());
    // No watcher on the bus is no host; the call does not start one.
    g_dbus_connection_call(bus, "org.kde.StatusNotifierWatcher", "/StatusNotifierWatcher",
                           "org.freedesktop.DBus.Properties", "Get",
                           g_variant_new("(ss)", "org.kde.StatusNotifierWatcher", "IsStatusNotifierHostRegistered"),
                           G_VARIANT_TYPE("(v)"), G_DBUS_CALL_FLAGS_NO_AUTO_START, 5000, nullptr,
                           answer_host_registered, new std::function<void(bool)>(std::move(done)));
  });
}

}  // namespace qb::shell::gtk

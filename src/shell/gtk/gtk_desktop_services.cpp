#include <gio/gio.h>
#include <keybinder.h>

#include "linux/shortcut_notation.h"
#include "shell/gtk/gtk_services.h"

#include <gdk/gdkx.h>

// Xlib's macro would hide the shell's Status.
#undef Status

namespace qb::shell::gtk {
namespace {

std::string error_text(GError* error) {
  std::string text = error ? error->message : "unknown error";
  if (error) g_error_free(error);
  return text;
}

// `shown` names what is opened in the reason of a failure.
common::Status launch_default(const std::string& uri, const std::string& shown) {
  GError* error = nullptr;
  if (g_app_info_launch_default_for_uri(uri.c_str(), nullptr, &error)) return {};
  return std::unexpected("Cannot open " + shown + ": " + error_text(error));
}

std::string file_uri(const std::filesystem::path& path) {
  GFile* file = g_file_new_for_path(path.c_str());
  char* uri = g_file_get_uri(file);
  std::string text = uri;
  g_free(uri);
  g_object_unref(file);
  return text;
}

// The press being handled; main thread only, as GTK's own current event.
guint32 shortcut_press_time = GDK_CURRENT_TIME;

// Presses of keys still held, closer than this to the one before (X time).
constexpr guint32 kHeldRepeatMs = 1000;

}  // namespace

guint32 current_user_time() {
  return shortcut_press_time != GDK_CURRENT_TIME ? shortcut_press_time : gtk_get_current_event_time();
}

struct GtkGlobalShortcuts::Binding {
  std::string accelerator;
  std::function<void(ShortcutState)> handler;
  SummonTiming& timing;
  // Main thread: the keys are down since the press at `last_press`.
  bool held = false;
  guint32 last_press = 0;
};

GtkGlobalShortcuts::GtkGlobalShortcuts(MainThread& main, SummonTiming& timing) : main_(main), timing_(timing) {
  main_.run_and_wait([this] {
    keybinder_init();
    gdk_window_add_filter(gdk_get_default_root_window(), on_root_event, this);
  });
}

GtkGlobalShortcuts::~GtkGlobalShortcuts() {
  (void)unregister_all();
  main_.run_and_wait([this] { gdk_window_remove_filter(gdk_get_default_root_window(), on_root_event, this); });
}

// The grab reports the release of the grabbed key to the root window.
GdkFilterReturn GtkGlobalShortcuts::on_root_event(GdkXEvent* event, GdkEvent*, gpointer self) {
  if (static_cast<XEvent*>(event)->type == KeyRelease)
    for (const auto& binding : static_cast<GtkGlobalShortcuts*>(self)->bindings_) binding->held = false;
  return GDK_FILTER_CONTINUE;
}

void GtkGlobalShortcuts::on_key(const char*, void* data) {
  auto* binding = static_cast<Binding*>(data);
  // keybinder knows the time only inside this call.
  const guint32 press = keybinder_get_current_event_time();
  // Keys held down repeat their press (the X server's auto-repeat, or a
  // release late under load): only the first press toggles. A release the
  // grab never saw holds later presses back for a second at most.
  const bool repeat = binding->held && press - binding->last_press < kHeldRepeatMs;
  binding->held = true;
  binding->last_press = press;
  if (repeat) return;
  binding->timing.pressed(SummonTiming::Clock::now());
  // The reset waits until nothing more urgent is left: the tasks the
  // handler posted, and theirs. A later press's time is that press's to clear.
  shortcut_press_time = press;
  binding->handler(ShortcutState::Pressed);
  g_idle_add_full(
      G_PRIORITY_LOW,
      [](gpointer time) {
        if (shortcut_press_time == GPOINTER_TO_UINT(time)) shortcut_press_time = GDK_CURRENT_TIME;
        return G_SOURCE_REMOVE;
      },
      GUINT_TO_POINTER(press), nullptr);
}

common::Status GtkGlobalShortcuts::register_shortcut(const std::string& shortcut,
                                                     std::function<void(ShortcutState)> handler) {
  auto accelerator = linux::gtk_accelerator(shortcut);
  if (!accelerator) return std::unexpected(accelerator.error());
  common::Status status;
  main_.run_and_wait([&] {
    auto binding = std::make_unique<Binding>(Binding{*accelerator, std::move(handler), timing_});
    if (!keybinder_bind(accelerator->c_str(), on_key, binding.get())) {
      status = std::unexpected("the keys " + shortcut + " cannot be grabbed; another application may hold them");
      return;
    }
    bindings_.push_back(std::move(binding));
  });
  return status;
}

common::Status GtkGlobalShortcuts::unregister_all() {
  main_.run_and_wait([&] {
    for (const auto& binding : bindings_) keybinder_unbind(binding->accelerator.c_str(), on_key);
    bindings_.clear();
  });
  return {};
}

common::Status GtkClipboardService::write_text(const std::string& text) {
  common::Status status = std::unexpected("no clipboard is available");
  main_.run_and_wait([&] {
    GtkClipboard* clipboard = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
    if (!clipboard) return;
    gtk_clipboard_set_text(clipboard, text.c_str(), static_cast<gint>(text.size()));
    status = {};
  });
  return status;
}

common::Status GtkOpener::open_url(const std::string& url) { return launch_default(url, url); }

// With no file manager installed, nothing may handle a folder: the reason
// names the folder as the user knows it.
common::Status GtkOpener::open_folder(const std::filesystem::path& folder) {
  return launch_default(file_uri(folder), "the folder " + folder.string());
}

common::Status GtkOpener::reveal(const std::filesystem::path& file) {
  GError* error = nullptr;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (bus) {
    const std::string uri = file_uri(file);
    const char* uris[] = {uri.c_str(), nullptr};
    GVariant* reply = g_dbus_connection_call_sync(
        bus, "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1", "org.freedesktop.FileManager1",
        "ShowItems", g_variant_new("(^ass)", uris, ""), nullptr, G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &error);
    g_object_unref(bus);
    if (reply) {
      g_variant_unref(reply);
      return {};
    }
  }
  // No file manager answers: its folder, never the file itself.
  if (error) g_error_free(error);
  return open_folder(file.parent_path());
}

GtkDialogs::GtkDialogs(MainThread& main, GtkWindowLookup windows) : main_(main), windows_(std::move(windows)) {}

void GtkDialogs::choose_folder(const std::string& parent_label, const std::optional<std::filesystem::path>& start_folder,
                               std::function<void(common::Result<std::optional<std::filesystem::path>>)> done) {
  std::error_code error;
  // Without a folder GTK would open at its recent files, where a typed
  // path leads nowhere.
  const std::filesystem::path folder =
      start_folder && std::filesystem::is_directory(*start_folder, error) ? *start_folder : g_get_home_dir();
  main_.post([this, parent_label, folder, done = std::move(done)]() mutable {
    GtkFileChooserNative* chooser = gtk_file_chooser_native_new(
        "Choose a folder", windows_(parent_label), GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER, "_Select", "_Cancel");
    gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(chooser), TRUE);
    gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(chooser), folder.c_str());
    auto* answer = new std::function<void(common::Result<std::optional<std::filesystem::path>>)>(std::move(done));
    g_signal_connect(
        chooser, "response", G_CALLBACK(+[](GtkNativeDialog* dialog, gint response, gpointer data) {
          std::unique_ptr<std::function<void(common::Result<std::optional<std::filesystem::path>>)>> reply(
              static_cast<std::function<void(common::Result<std::optional<std::filesystem::path>>)>*>(data));
          std::optional<std::filesystem::path> folder;
          if (response == GTK_RESPONSE_ACCEPT) {
            if (char* name = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog))) {
              folder = name;
              g_free(name);
            }
          }
          // The window manager may hand the focus to any other window once the
          // chooser is gone (one kept off the taskbar is passed over): it goes
          // back to the window that opened the chooser.
          GtkWindow* opener = gtk_native_dialog_get_transient_for(dialog);
          if (opener && gtk_widget_get_visible(GTK_WIDGET(opener))) bring_to_front(opener);
          g_object_unref(dialog);
          (*reply)(folder);
        }),
        answer);
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(chooser));
  });
}

void GtkDialogs::show_error(const std::string& heading, const std::string& text, std::function<void()> closed) {
  main_.post([heading, text, closed = std::move(closed)]() mutable {
    // A plain window: a GtkDialog without a parent complains on standard
    // error, and at start-up there may be no window to be its parent.
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window), heading.c_str());
    gtk_window_set_position(GTK_WINDOW(window), GTK_WIN_POS_CENTER);
    gtk_window_set_resizable(GTK_WINDOW(window), FALSE);
    gtk_window_set_keep_above(GTK_WINDOW(window), TRUE);
    gtk_container_set_border_width(GTK_CONTAINER(window), 18);

    GtkWidget* icon = gtk_image_new_from_icon_name("dialog-error", GTK_ICON_SIZE_DIALOG);
    gtk_widget_set_valign(icon, GTK_ALIGN_START);
    GtkWidget* title = gtk_label_new(nullptr);
    char* markup = g_markup_printf_escaped("<b><big>%s</big></b>", heading.c_str());
    gtk_label_set_markup(GTK_LABEL(title), markup);
    g_free(markup);
    gtk_label_set_xalign(GTK_LABEL(title), 0);
    GtkWidget* body = gtk_label_new(text.c_str());
    gtk_label_set_xalign(GTK_LABEL(body), 0);
    gtk_label_set_line_wrap(GTK_LABEL(body), TRUE);
    gtk_label_set_line_wrap_mode(GTK_LABEL(body), PANGO_WRAP_WORD_CHAR);
    gtk_label_set_max_width_chars(GTK_LABEL(body), 64);
    // The path can be copied; the focus stays on the button, or the whole
    // text would come up selected.
    gtk_label_set_selectable(GTK_LABEL(body), TRUE);
    gtk_widget_set_can_focus(body, FALSE);
    GtkWidget* texts = gtk_box_new(GTK_ORIENTATION_VERTICAL, 12);
    gtk_box_pack_start(GTK_BOX(texts), title, FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(texts), body, FALSE, FALSE, 0);
    GtkWidget* message = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 18);
    gtk_box_pack_start(GTK_BOX(message), icon, FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(message), texts, TRUE, TRUE, 0);

    GtkWidget* close = gtk_button_new_with_mnemonic("_Close");
    gtk_widget_set_halign(close, GTK_ALIGN_END);
    gtk_widget_set_can_default(close, TRUE);
    GtkWidget* layout = gtk_box_new(GTK_ORIENTATION_VERTICAL, 18);
    gtk_box_pack_start(GTK_BOX(layout), message, TRUE, TRUE, 0);
    gtk_box_pack_start(GTK_BOX(layout), close, FALSE, FALSE, 0);
    gtk_container_add(GTK_CONTAINER(window), layout);

    g_signal_connect_swapped(close, "clicked", G_CALLBACK(gtk_widget_destroy), window);
    g_signal_connect(window, "key-press-event", G_CALLBACK(+[](GtkWidget* widget, GdkEventKey* event, gpointer) -> gboolean {
                       if (event->keyval != GDK_KEY_Escape) return FALSE;
                       gtk_widget_destroy(widget);
                       return TRUE;
                     }),
                     nullptr);
    auto* on_closed = new std::function<void()>(std::move(closed));
    g_signal_connect_data(
        window, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer data) { (*static_cast<std::function<void()>*>(data))(); }),
        on_closed, [](gpointer data, GClosure*) { delete static_cast<std::function<void()>*>(data); },
        GConnectFlags(0));
    gtk_widget_show_all(window);
    gtk_widget_grab_default(close);
    gtk_widget_grab_focus(close);
    gtk_window_present(GTK_WINDOW(window));
  });
}

}  // namespace qb::shell::gtk

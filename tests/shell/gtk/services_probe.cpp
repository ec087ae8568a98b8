// A GTK program around one of the shell's desktop services, driven by the
// X tests through its standard input and output:
//   services_probe shortcut TEXT  "registered" or "refused: …", then per press "pressed <time>"
//                                 with the current user time in the handler, "posted <time>"
//                                 from a task it posted, "posted next <time>" from that task's
//                                 own, then "later <time>" from work of the lowest priority
//   services_probe window TITLE   shows a window, prints "window <xid>"; then on input lines
//                                 "frontmost" -> "frontmost <xid> <pid or none>" or "frontmost none",
//                                 "activate <xid>" -> "activated", "open_settings" -> a second
//                                 window of its own, "settings <xid>"; the application menu's
//                                 accelerators Ctrl+R and Ctrl+comma print "menu <item id>"
//   services_probe tray FOLDER [remove-when-lost]
//                                 the tray icon; "created", then "menu <item id>" per chosen item;
//                                 on the input line "host", "host yes" or "host no" as the
//                                 desktop shows a tray host or none; "indicator lost its bus"
//                                 once GLib refused the indicator its watcher's proxy, and with
//                                 remove-when-lost the icon is removed then, before the idle
//                                 work that follows the loss, and "removed" after that work
//   services_probe clipboard TEXT puts TEXT on the clipboard; "copied"
//   services_probe open FOLDER    opens the folder as the vault's is opened; "opened" or
//                                 "failed: <reason>"
//   services_probe reveal FILE    shows the file in the file manager, as a prompt's is
//                                 revealed; "opened" or "failed: <reason>"
//   services_probe page TITLE     a window with a web view whose page is slow to take keys (each
//                                 typed character costs it 20 ms), input kept in order as the
//                                 program's windows keep it; prints "window <xid>" and "ready", then
//                                 the page's word per event in the order the page took them: "key
//                                 <character>", "other key <key> <code> <key code>" for a key
//                                 without a character or Ctrl, "click"; and "menu <item id>" for
//                                 the accelerators Ctrl+Q (quit) and Ctrl+R (reload)
//   services_probe chooser TITLE  shows a window kept off the taskbar, as the settings window
//                                 is, and prints "window <xid>"; on the input line "choose" or
//                                 "choose FOLDER" opens the folder chooser for it (at home, or
//                                 at FOLDER), then "chosen <folder or none>"
// It ends when its standard input closes.
#include <iostream>
#include <string>
#include <string_view>

#include "shell/gtk/gtk_internal.h"
#include "shell/gtk/gtk_services.h"
#include "shell/gtk/input_order.h"

#include <gdk/gdkx.h>
#undef Status

using namespace qb::shell;
using namespace qb::shell::gtk;

namespace {

void say(const std::string& line) { std::cout << line << std::endl; }

// The page of "page": a text area with the focus, slow at every character.
const char kSlowPage[] = R"html(<!doctype html><textarea autofocus></textarea><script>
const say = (line) => webkit.messageHandlers.probe.postMessage(line);
addEventListener("keydown", (event) => {
  if (event.ctrlKey || event.key === "Control") return;
  if (event.key.length !== 1) return say(`other key ${event.key} ${event.code} ${event.keyCode}`);
  for (const end = performance.now() + 20; performance.now() < end;);
  say(`key ${event.key}`);
});
addEventListener("mousedown", () => say("click"));
addEventListener("load", () => say("ready"));
</script>)html";

void say_page_message(WebKitUserContentManager*, WebKitJavascriptResult* message, gpointer) {
  char* text = jsc_value_to_string(webkit_javascript_result_get_js_value(message));
  say(text);
  g_free(text);
}

// The tray's symbolic icon.
const char kSvg[] = R"(<svg xmlns="http://www.w3.org/2000/svg" width="16" height="16"><circle cx="8" cy="8" r="6"/></svg>)";

std::function<void(const std::string&)> on_line;
std::function<void()> on_indicator_lost;

// Every message passes here after its handler: the tray's own handler of
// GLib's criticals hands it on once it has seen it.
GLogWriterOutput watch_messages(GLogLevelFlags level, const GLogField* fields, gsize count, gpointer data) {
  for (gsize i = 0; i < count; ++i) {
    if (std::string_view(fields[i].key) != "MESSAGE" || fields[i].length != -1) continue;
    const std::string_view message(static_cast<const char*>(fields[i].value));
    if (on_indicator_lost && message.starts_with("g_dbus_proxy_new: ") && message.contains("G_IS_DBUS_CONNECTION"))
      on_indicator_lost();
  }
  return g_log_writer_default(level, fields, count, data);
}

gboolean read_input(GIOChannel* channel, GIOCondition, gpointer) {
  gchar* text = nullptr;
  gsize length = 0;
  if (g_io_channel_read_line(channel, &text, &length, nullptr, nullptr) != G_IO_STATUS_NORMAL) {
    gtk_main_quit();
    return G_SOURCE_REMOVE;
  }
  std::string line(text, length);
  g_free(text);
  while (!line.empty() && line.back() == '\n') line.pop_back();
  if (on_line) on_line(line);
  return G_SOURCE_CONTINUE;
}

}  // namespace

int main(int argc, char** argv) {
  g_log_set_writer_func(watch_messages, nullptr, nullptr);
  if (argc < 3 || !gtk_init_check(&argc, &argv)) {
    say("error: usage, or no display");
    return 2;
  }
  const std::string mode = argv[1], argument = argv[2];
  qb::shell::gtk::GtkMainThread main_thread;
  qb::shell::gtk::SummonTiming untimed({});
  std::unique_ptr<qb::shell::GlobalShortcuts> shortcuts;
  std::unique_ptr<qb::shell::Activation> activation;
  std::unique_ptr<qb::shell::Tray> tray;
  std::unique_ptr<qb::shell::gtk::GtkMenus> menus;
  std::unique_ptr<qb::shell::Dialogs> dialogs;
  GtkWidget* window = nullptr;

  if (mode == "shortcut") {
    shortcuts = std::make_unique<qb::shell::gtk::GtkGlobalShortcuts>(main_thread, untimed);
    auto registered = shortcuts->register_shortcut(argument, [&main_thread](ShortcutState) {
      const auto said = [](const char* what) {
        say(what + std::string(" ") + std::to_string(qb::shell::gtk::current_user_time()));
      };
      said("pressed");
      main_thread.post([&main_thread, said] {
        said("posted");
        main_thread.post([said] {
          said("posted next");
          g_idle_add_full(
              G_PRIORITY_LOW + 1,
              [](gpointer) {
                say("later " + std::to_string(qb::shell::gtk::current_user_time()));
                return G_SOURCE_REMOVE;
              },
              nullptr, nullptr);
        });
      });
    });
    say(registered ? "registered" : "refused: " + registered.error());
  } else if (mode == "window") {
    window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window), argument.c_str());
    gtk_window_set_default_size(GTK_WINDOW(window), 300, 200);
    gtk_widget_show_all(window);
    activation = std::make_unique<qb::shell::gtk::GtkActivation>(main_thread, [window](const std::string& label) {
      return label == "main" ? GTK_WINDOW(window) : nullptr;
    });
    menus = std::make_unique<qb::shell::gtk::GtkMenus>(main_thread);
    menus->attach(GTK_WINDOW(window));
    menus->on_menu_event([](const std::string& id) { say("menu " + id); });
    auto installed = menus->set_app_menu(
        {{MenuItem::Kind::Submenu, "", "Edit", "", {{MenuItem::Kind::Predefined, "copy", "", "", {}}}},
         {MenuItem::Kind::Item, "menu_toggle", "Hide Quillbeacon", "", {}},
         {MenuItem::Kind::Item, "reload", "Reload", "CmdOrCtrl+R", {}},
         {MenuItem::Kind::Item, "settings", "Settings...", "CmdOrCtrl+,", {}}});
    if (!installed) say("error: " + installed.error());
    say("window " + std::to_string(GDK_WINDOW_XID(gtk_widget_get_window(window))));
    on_line = [&](const std::string& line) {
      if (line == "frontmost") {
        auto app = activation->frontmost_app();
        if (!app) return say("error: " + app.error());
        if (!*app) return say("frontmost none");
        say("frontmost " + std::to_string((*app)->window_id) + " " +
            ((*app)->pid ? std::to_string(*(*app)->pid) : "none"));
      } else if (line.starts_with("activate ")) {
        auto done = activation->activate(qb::shell::FrontmostApp{std::stoull(line.substr(9)), std::nullopt});
        say(done ? "activated" : "error: " + done.error());
      } else if (line == "open_settings") {
        GtkWidget* settings = gtk_window_new(GTK_WINDOW_TOPLEVEL);
        gtk_window_set_title(GTK_WINDOW(settings), "Settings");
        gtk_window_set_default_size(GTK_WINDOW(settings), 300, 200);
        gtk_widget_show_all(settings);
        say("settings " + std::to_string(GDK_WINDOW_XID(gtk_widget_get_window(settings))));
      } else if (line == "activate_self") {
        auto done = activation->activate_self();
        say(done ? "activated" : "error: " + done.error());
      }
    };
  } else if (mode == "page") {
    window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window), argument.c_str());
    gtk_window_set_default_size(GTK_WINDOW(window), 300, 200);
    WebKitUserContentManager* content = webkit_user_content_manager_new();
    g_signal_connect(content, "script-message-received::probe", G_CALLBACK(say_page_message), nullptr);
    webkit_user_content_manager_register_script_message_handler(content, "probe");
    GtkWidget* view = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "user-content-manager", content, nullptr));
    g_object_unref(content);
    gtk_container_add(GTK_CONTAINER(window), view);
    menus = std::make_unique<qb::shell::gtk::GtkMenus>(main_thread);
    menus->attach(GTK_WINDOW(window));
    menus->on_menu_event([](const std::string& id) { say("menu " + id); });
    auto installed = menus->set_app_menu({{MenuItem::Kind::Item, "quit", "Quit", "CmdOrCtrl+Q", {}},
                                          {MenuItem::Kind::Item, "reload", "Reload", "CmdOrCtrl+R", {}}});
    if (!installed) say("error: " + installed.error());
    keep_input_in_order(GTK_WINDOW(window), WEBKIT_WEB_VIEW(view));
    webkit_web_view_load_html(WEBKIT_WEB_VIEW(view), kSlowPage, "about:blank");
    gtk_widget_show_all(window);
    gtk_widget_grab_focus(view);
    say("window " + std::to_string(GDK_WINDOW_XID(gtk_widget_get_window(window))));
  } else if (mode == "chooser") {
    window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window), argument.c_str());
    gtk_window_set_default_size(GTK_WINDOW(window), 300, 200);
    gtk_window_set_skip_taskbar_hint(GTK_WINDOW(window), TRUE);
    gtk_window_set_skip_pager_hint(GTK_WINDOW(window), TRUE);
    gtk_widget_show_all(window);
    say("window " + std::to_string(GDK_WINDOW_XID(gtk_widget_get_window(window))));
    dialogs = std::make_unique<qb::shell::gtk::GtkDialogs>(
        main_thread, [window](const std::string& label) { return label == "settings" ? GTK_WINDOW(window) : nullptr; });
    on_line = [&](const std::string& line) {
      if (!line.starts_with("choose")) return;
      std::optional<std::filesystem::path> start;
      if (line.size() > 7) start = line.substr(7);
      dialogs->choose_folder("settings", start, [](qb::common::Result<std::optional<std::filesystem::path>> folder) {
        if (!folder) return say("error: " + folder.error());
        say("chosen " + (*folder ? (*folder)->string() : std::string("none")));
      });
    };
  } else if (mode == "clipboard") {
    qb::shell::gtk::GtkClipboardService clipboard(main_thread);
    auto copied = clipboard.write_text(argument);
    say(copied ? "copied" : "error: " + copied.error());
  } else if (mode == "open" || mode == "reveal") {
    qb::shell::gtk::GtkOpener opener;
    auto opened = mode == "open" ? opener.open_folder(argument) : opener.reveal(argument);
    say(opened ? "opened" : "failed: " + opened.error());
  } else if (mode == "tray") {
    tray = std::make_unique<qb::shell::gtk::GtkTray>(main_thread, argument);
    tray->on_menu_event([](const std::string& id) { say("menu " + id); });
    qb::shell::TrayIconSpec tray_spec{"quillbeacon-tray", kSvg, "Quillbeacon",
                      {{MenuItem::Kind::Item, "tray_toggle", "Hide Quillbeacon", "", {}},
                       {MenuItem::Kind::Separator, "", "", "", {}},
                       {MenuItem::Kind::Item, "tray_quit", "Quit Quillbeacon", "", {}}}};
    const bool remove_when_lost = argc > 3 && std::string(argv[3]) == "remove-when-lost";
    on_indicator_lost = [&tray, remove_when_lost] {
      say("indicator lost its bus");
      if (!remove_when_lost) return;
      // Before the default idle priority, where what follows the loss waits.
      g_idle_add_full(
          G_PRIORITY_HIGH_IDLE,
          [](gpointer data) {
            static_cast<qb::shell::Tray*>(data)->remove();
            g_idle_add_full(
                G_PRIORITY_LOW,
                [](gpointer) {
                  say("removed");
                  return G_SOURCE_REMOVE;
                },
                nullptr, nullptr);
            return G_SOURCE_REMOVE;
          },
          tray.get(), nullptr);
    };
    auto created = tray->create(tray_spec);
    say(created ? "created" : "error: " + created.error());
    on_line = [&](const std::string& line) {
      if (line.starts_with("label ")) {
        auto changed = tray->set_item_text("tray_toggle", line.substr(6));
        say(changed ? "labelled" : "error: " + changed.error());
      } else if (line == "host") {
        tray->find_host([](bool found) { say(found ? "host yes" : "host no"); });
      }
    };
  }

  GIOChannel* input = g_io_channel_unix_new(0);
  g_io_add_watch(input, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR), read_input, nullptr);
  gtk_main();
  g_io_channel_unref(input);
  dialogs.reset();
  tray.reset();
  shortcuts.reset();
  menus.reset();
  if (window) gtk_widget_destroy(window);
  return 0;
}

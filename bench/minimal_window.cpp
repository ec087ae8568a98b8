// The floor of the start-up benchmark: one GTK window holding one web view
// with a small inline page, and nothing else but what the program's platform
// demands of every web view that costs start time: WebKit's process sandbox.
// `--hidden` loads the page without showing the window, as the launcher does
// when started hidden; `--unsandboxed` leaves the sandbox off, the bare floor.
// Built as summon_window (QB_SUMMON_WINDOW), `--summon KEYS` (a GTK
// accelerator) makes it the floor of the shortcut: a window of the
// launcher's kind (undecorated, see-through, above the others, on every
// desktop, out of the taskbar) that the keys show and focus with the press's
// own time, or hide, each summon timed from the press to the later of its
// map and focus events into the file QB_SUMMON_TIMING names, in the
// launcher's own line format.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstring>

#ifdef QB_SUMMON_WINDOW
#include <gdk/gdkx.h>
#include <keybinder.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#endif

namespace {

bool has_flag(int argc, char** argv, const char* flag) {
  for (int i = 1; i < argc; ++i)
    if (std::strcmp(argv[i], flag) == 0) return true;
  return false;
}

#ifdef QB_SUMMON_WINDOW
using Clock = std::chrono::steady_clock;

const char* flag_value(int argc, char** argv, const char* flag) {
  for (int i = 1; i + 1 < argc; ++i)
    if (std::strcmp(argv[i], flag) == 0) return argv[i + 1];
  return nullptr;
}

struct Summon {
  GtkWidget* window = nullptr;
  const char* report = nullptr;
  std::optional<Clock::time_point> press, map, focus;
  // As the launcher's shortcut: keys held down toggle once until released.
  bool held = false;
  guint32 last_press = 0;
};

double ms(Clock::duration span) { return std::chrono::duration<double, std::milli>(span).count(); }

void report_when_complete(Summon& summon) {
  if (!summon.press || !summon.map || !summon.focus) return;
  if (FILE* file = std::fopen(summon.report, "a")) {
    std::fprintf(file, "summon: %.1f ms (mapped %.1f ms, focused %.1f ms)\n",
                 ms(std::max(*summon.map, *summon.focus) - *summon.press), ms(*summon.map - *summon.press),
                 ms(*summon.focus - *summon.press));
    std::fclose(file);
  }
  summon.press.reset();
}

void on_keys(const char*, void* data) {
  auto& summon = *static_cast<Summon*>(data);
  const guint32 time = keybinder_get_current_event_time();
  const bool repeat = summon.held && time - summon.last_press < 1000;
  summon.held = true;
  summon.last_press = time;
  if (repeat) return;
  if (gtk_widget_get_visible(summon.window)) {
    summon.press.reset();
    gtk_widget_hide(summon.window);
    return;
  }
  summon.press = Clock::now();
  summon.map.reset();
  summon.focus.reset();
  // Shown first: presenting a shown window asks the window manager to
  // activate it, which openbox does not do for a new window on its own.
  gtk_widget_show(summon.window);
  gtk_window_present_with_time(GTK_WINDOW(summon.window), keybinder_get_current_event_time());
}

// The grab reports the release of the grabbed key to the root window.
GdkFilterReturn on_root_event(GdkXEvent* event, GdkEvent*, gpointer data) {
  if (static_cast<XEvent*>(event)->type == KeyRelease) static_cast<Summon*>(data)->held = false;
  return GDK_FILTER_CONTINUE;
}

gboolean on_map(GtkWidget*, GdkEvent*, gpointer data) {
  auto& summon = *static_cast<Summon*>(data);
  if (summon.press && !summon.map) summon.map = Clock::now();
  report_when_complete(summon);
  return FALSE;
}

gboolean on_focus_in(GtkWidget*, GdkEvent*, gpointer data) {
  auto& summon = *static_cast<Summon*>(data);
  if (summon.press && !summon.focus) summon.focus = Clock::now();
  report_when_complete(summon);
  return FALSE;
}

void make_summonable(GtkWidget* window, GtkWidget* view, const char* keys, Summon& summon) {
  GtkWindow* gtk_window = GTK_WINDOW(window);
  gtk_window_set_decorated(gtk_window, FALSE);
  gtk_window_set_keep_above(gtk_window, TRUE);
  gtk_window_set_skip_taskbar_hint(gtk_window, TRUE);
  gtk_window_set_skip_pager_hint(gtk_window, TRUE);
  gtk_window_stick(gtk_window);
  gtk_widget_set_app_paintable(window, TRUE);
  // As the launcher: see-through only where a compositing manager runs,
  // else the page drawn over black.
  GdkScreen* screen = gtk_widget_get_screen(window);
  GdkVisual* visual = gdk_screen_get_rgba_visual(screen);
  const bool see_through = visual && gdk_screen_is_composited(screen);
  if (see_through) gtk_widget_set_visual(window, visual);
  const GdkRGBA background{0, 0, 0, see_through ? 0.0 : 1.0};
  webkit_web_view_set_background_color(WEBKIT_WEB_VIEW(view), &background);
  summon.window = window;
  summon.report = std::getenv("QB_SUMMON_TIMING");
  if (!summon.report) summon.report = "/dev/stderr";
  g_signal_connect(window, "map-event", G_CALLBACK(on_map), &summon);
  g_signal_connect(window, "focus-in-event", G_CALLBACK(on_focus_in), &summon);
  keybinder_init();
  gdk_window_add_filter(gdk_get_default_root_window(), on_root_event, &summon);
  if (!keybinder_bind(keys, on_keys, &summon)) std::fprintf(stderr, "cannot grab %s\n", keys);
}
#endif

}  // namespace

int main(int argc, char** argv) {
  const bool hidden = has_flag(argc, argv, "--hidden");
  const bool sandboxed = !has_flag(argc, argv, "--unsandboxed");
  gtk_init(&argc, &argv);
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "Minimal window");
  gtk_window_set_default_size(GTK_WINDOW(window), 720, 680);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  // Before any web process exists, as the setting requires.
  webkit_web_context_set_sandbox_enabled(webkit_web_context_get_default(), sandboxed);
  GtkWidget* view = webkit_web_view_new();
#ifdef QB_SUMMON_WINDOW
  Summon summon;
  if (const char* keys = flag_value(argc, argv, "--summon")) make_summonable(window, view, keys, summon);
#endif
  gtk_container_add(GTK_CONTAINER(window), view);
  webkit_web_view_load_html(WEBKIT_WEB_VIEW(view),
                            "<!doctype html><html><body><input placeholder=\"Search\" autofocus>"
                            "<p>A small page.</p></body></html>",
                            "about:blank");
  gtk_widget_show(view);
  if (!hidden) gtk_widget_show(window);
  gtk_main();
  return 0;
}

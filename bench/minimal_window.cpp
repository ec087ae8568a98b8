// The floor of the start-up benchmark: one GTK window holding one web view
// with a small inline page, and nothing else but what the program's platform
// demands of every web view that costs start time: WebKit's process sandbox.
// `--hidden` loads the page without showing the window, as the launcher does
// when started hidden; `--unsandboxed` leaves the sandbox off, the bare floor.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstring>

namespace {

bool has_flag(int argc, char** argv, const char* flag) {
  for (int i = 1; i < argc; ++i)
    if (std::strcmp(argv[i], flag) == 0) return true;
  return false;
}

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

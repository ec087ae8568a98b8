// The floor of the start-up benchmark: one GTK window holding one web view
// with a small inline page, and nothing else. `--hidden` loads the page
// without showing the window, as the launcher does when started hidden.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstring>

int main(int argc, char** argv) {
  const bool hidden = argc > 1 && std::strcmp(argv[1], "--hidden") == 0;
  gtk_init(&argc, &argv);
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "Minimal window");
  gtk_window_set_default_size(GTK_WINDOW(window), 720, 680);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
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

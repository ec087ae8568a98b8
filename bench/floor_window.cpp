// The floor of a benchmark that types into the program: one window of the
// launcher's size and kind (720 x 680, undecorated, the page over black,
// WebKit's process sandbox on) showing the page QB_FLOOR_PAGE, the least any
// page doing what it does can cost per key press: palette_floor.html draws
// the palette's rows, typing_floor.html is a plain text area. WebKitWebDriver
// drives it as it drives the program (`--automation`, browser name
// QB_FLOOR_NAME, the scheme of its page too), so the benchmark types into
// both with the same probe.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstring>

namespace {

WebKitWebView* the_view = nullptr;

WebKitWebView* on_automation_view(WebKitAutomationSession*, gpointer) { return the_view; }

void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer) {
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, QB_FLOOR_NAME);
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  g_signal_connect(session, "create-web-view", G_CALLBACK(on_automation_view), nullptr);
}

}  // namespace

int main(int argc, char** argv) {
  const bool automation = argc > 1 && std::strcmp(argv[1], "--automation") == 0;
  gtk_init(&argc, &argv);
  WebKitWebContext* context = webkit_web_context_get_default();
  webkit_web_context_set_sandbox_enabled(context, TRUE);
  if (automation) {
    webkit_web_context_set_automation_allowed(context, TRUE);
    g_signal_connect(context, "automation-started", G_CALLBACK(on_automation_started), nullptr);
  }
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), QB_FLOOR_TITLE);
  gtk_window_set_default_size(GTK_WINDOW(window), 720, 680);
  gtk_window_set_decorated(GTK_WINDOW(window), FALSE);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  the_view = WEBKIT_WEB_VIEW(
      g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "is-controlled-by-automation", automation, nullptr));
  g_signal_connect(the_view, "close", G_CALLBACK(+[](WebKitWebView*, gpointer window) {
                     gtk_widget_destroy(GTK_WIDGET(window));
                   }),
                   window);
  const GdkRGBA black{0, 0, 0, 1};
  webkit_web_view_set_background_color(the_view, &black);
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(the_view));
  gchar* page = nullptr;
  if (!g_file_get_contents(QB_FLOOR_PAGE, &page, nullptr, nullptr)) {
    g_printerr("cannot read %s\n", QB_FLOOR_PAGE);
    return 1;
  }
  webkit_web_view_load_html(the_view, page, QB_FLOOR_NAME ":///");
  g_free(page);
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}

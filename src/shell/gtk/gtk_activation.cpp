/*
 * Asks the X11 window manager to activate windows and reads which one is active. `frontmost_app`
 * yields a window id that `activate` can later send a request to, while `activate_self` goes
 * through `bring_to_front`. These three run their work on the main thread and wait for it, with
 * the result preset to an error; an early return inside the task therefore reports that error
 * unless the task has already replaced it.
 */
#include "shell/gtk/gtk_services.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <gdk/gdkx.h>
#include <unistd.h>

// Xlib's macro would hide the shell's Status.
#undef Status

namespace qb::shell::gtk {
namespace {

// One CARDINAL or WINDOW of a property, or none; X errors (a window that is
// gone) are trapped.
std::optional<unsigned long> property_value(Display* display, Window window, const char* name, Atom type) {
  GdkDisplay* gdk = gdk_display_get_default();
  gdk_x11_display_error_trap_push(gdk);
  Atom actual = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  const int status = XGetWindowProperty(display, window, XInternAtom(display, name, False), 0, 1, False, type, &actual,
                                        &format, &count, &after, &data);
  // The pop stands first so that it always runs; behind a short-circuited test the trap would stay
  // pushed.
  const bool failed = gdk_x11_display_error_trap_pop(gdk) != 0 || status != Success;
  std::optional<unsigned long> value;
  // Xlib returns format 32 items as longs, 8 bytes each on 64-bit Linux, so the cast must not be
  // to a 32-bit type. A missing property leaves `actual` at None and gives no value.
  if (!failed && data && actual == type && format == 32 && count == 1) value = *reinterpret_cast<unsigned long*>(data);
  if (data) XFree(data);
  return value;
}

bool window_exists(Display* display, Window window) {
  GdkDisplay* gdk = gdk_display_get_default();
  gdk_x11_display_error_trap_push(gdk);
  XWindowAttributes attributes;
  const int status = XGetWindowAttributes(display, window, &attributes);
  // Zero means failure here, whereas for XGetWindowProperty zero is Success.
  return gdk_x11_display_error_trap_pop(gdk) == 0 && status != 0;
}

// The window manager's activation request, as a pager sends it (source 2).
void request_activation(Display* display, Window window, Time time) {
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.display = display;
  event.xclient.window = window;
  event.xclient.message_type = XInternAtom(display, "_NET_ACTIVE_WINDOW", False);
  event.xclient.format = 32;
  event.xclient.data.l[0] = 2;
  event.xclient.data.l[1] = static_cast<long>(time);
  event.xclient.data.l[2] = 0;
  // The event goes to the root window, where the window manager listens; the window to activate is
  // named inside the event.
  XSendEvent(display, DefaultRootWindow(display), False, SubstructureRedirectMask | SubstructureNotifyMask, &event);
  XFlush(display);
}

// Null without a display or on another GDK backend, such as Wayland.
Display* x_display() {
  GdkDisplay* display = gdk_display_get_default();
  return display && GDK_IS_X11_DISPLAY(display) ? GDK_DISPLAY_XDISPLAY(display) : nullptr;
}

}  // namespace

// A window not yet realized has no GdkWindow, and nothing happens.
void bring_to_front(GtkWindow* window) {
  GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window));
  if (!gdk || !GDK_IS_X11_WINDOW(gdk)) return;
  // The user's own event, when there is one, spares the round trip for the
  // server's time.
  guint32 time = current_user_time();
  if (time == GDK_CURRENT_TIME) time = gdk_x11_get_server_time(gdk);
  gtk_window_present_with_time(window, time);
  request_activation(GDK_WINDOW_XDISPLAY(gdk), GDK_WINDOW_XID(gdk), time);
}

GtkActivation::GtkActivation(MainThread& main, GtkWindowLookup windows) : main_(main), windows_(std::move(windows)) {}

common::Status GtkActivation::activate_self() {
  common::Status status = std::unexpected("the main window does not exist");
  main_.run_and_wait([&] {
    GtkWindow* window = windows_("main");
    GdkWindow* gdk = window ? gtk_widget_get_window(GTK_WIDGET(window)) : nullptr;
    // `bring_to_front` returns silently in these same cases, so they are tested here to keep the
    // error.
    if (!gdk || !GDK_IS_X11_WINDOW(gdk)) return;
    bring_to_front(window);
    status = {};
  });
  return status;
}

common::Result<std::optional<FrontmostApp>> GtkActivation::frontmost_app() {
  common::Result<std::optional<FrontmostApp>> result = std::unexpected("the display is not an X11 display");
  main_.run_and_wait([&] {
    Display* display = x_display();
    if (!display) return;
    // From here on an empty optional is a success: no window is active, or the launcher itself is.
    result = std::optional<FrontmostApp>();
    auto active = property_value(display, DefaultRootWindow(display), "_NET_ACTIVE_WINDOW", XA_WINDOW);
    if (!active || *active == None) return;
    // The settings window is remembered like any other, so hiding the
    // launcher hands the focus back to it.
    GtkWindow* launcher = windows_("main");
    GdkWindow* launcher_gdk = launcher ? gtk_widget_get_window(GTK_WIDGET(launcher)) : nullptr;
    if (launcher_gdk && GDK_IS_X11_WINDOW(launcher_gdk) && GDK_WINDOW_XID(launcher_gdk) == *active) return;
    FrontmostApp app{*active, std::nullopt};
    // A window that states no process id is still returned, with `pid` empty.
    if (auto pid = property_value(display, *active, "_NET_WM_PID", XA_CARDINAL)) app.pid = static_cast<pid_t>(*pid);
    result = std::optional(app);
  });
  return result;
}

common::Status GtkActivation::activate(const FrontmostApp& app) {
  common::Status status = std::unexpected("the display is not an X11 display");
  main_.run_and_wait([&] {
    Display* display = x_display();
    if (!display) return;
    // Set before the existence test, so a window closed in the meantime counts as success and no
    // request is sent.
    status = {};
    const auto window = static_cast<Window>(app.window_id);
    if (!window_exists(display, window)) return;
    request_activation(display, window, CurrentTime);
  });
  return status;
}

}  // namespace qb::shell::gtk

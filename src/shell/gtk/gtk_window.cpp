/*
 * Builds one desktop window, a GTK toplevel that holds a WebKit view, and ties both to the shell's
 * event handlers and to the page's bridge. create() sets up the widgets and starts the page. After
 * that, calls from other threads go through on_main or on_main_status, which run the work on the
 * GTK thread and report an error once window_ is null. GTK, X11 and WebKit signals come in through
 * static callbacks that update the window's fields and pass the news to fire() and to the bridge.
 * A close passes through request_close, which may be refused, while destroy_now ends the window
 * for good. Sizes and positions are physical pixels at the public methods and logical ones towards
 * GTK.
 */
#include <algorithm>
#include <cmath>

#include "shell/bridge/page_script.h"
#include "shell/gtk/acceleration.h"
#include "shell/gtk/given_back_keys.h"
#include "shell/gtk/gtk_internal.h"
#include "shell/gtk/gtk_services.h"
#include "shell/gtk/input_order.h"

#include <gdk/gdkx.h>

// Xlib's macro would hide the shell's Status.
#undef Status

namespace qb::shell::gtk {
namespace {

// The page script, the signal's detail and the handler's registration in create() all take this
// one name; if they differed, messages from the page would not arrive.
constexpr char kMessageHandler[] = "quillbeacon";

std::string app_url(const std::string& page) {
  std::string path = page;
  while (!path.empty() && path.front() == '/') path.erase(path.begin());
  return std::string(kAppScheme) + "://localhost/" + path;
}

bool is_app_url(const char* uri) {
  return uri && std::string_view(uri).starts_with(std::string(kAppScheme) + "://localhost/");
}

GdkWindowEdge edge_of(ResizeDirection direction) {
  switch (direction) {
    case ResizeDirection::North: return GDK_WINDOW_EDGE_NORTH;
    case ResizeDirection::South: return GDK_WINDOW_EDGE_SOUTH;
    case ResizeDirection::East: return GDK_WINDOW_EDGE_EAST;
    case ResizeDirection::West: return GDK_WINDOW_EDGE_WEST;
    case ResizeDirection::NorthEast: return GDK_WINDOW_EDGE_NORTH_EAST;
    case ResizeDirection::NorthWest: return GDK_WINDOW_EDGE_NORTH_WEST;
    case ResizeDirection::SouthEast: return GDK_WINDOW_EDGE_SOUTH_EAST;
    case ResizeDirection::SouthWest: return GDK_WINDOW_EDGE_SOUTH_WEST;
  }
  return GDK_WINDOW_EDGE_SOUTH_EAST;
}

// Rounds to the nearest whole pixel, halves away from zero: 599.5 becomes 600, where a plain cast
// would give 599.
int logical(double value) { return static_cast<int>(std::lround(value)); }

// The visual of a see-through window, or null: only a compositing manager
// shows what lies behind a window; without one the X server would blend
// every frame onto the window's stale pixels. And a view drawn without
// accelerated compositing lays each update over its earlier pixels: the
// translucent rows of an earlier query would stay under the new ones.
GdkVisual* see_through_visual(GdkScreen* screen) {
  GdkVisual* rgba = gdk_screen_get_rgba_visual(screen);
  return rgba && gdk_screen_is_composited(screen) && !program_views_draw_without_compositing() ? rgba : nullptr;
}

// The window manager reads the user time when the window is mapped: with the
// user's own event there, it may focus the window as it maps it.
void show_with_user_time(GtkWidget* window) {
  // GDK_CURRENT_TIME stands for no known time, so nothing is set then. Otherwise the window is
  // realized first, because the time is a property of the X window, which must exist before it is
  // mapped.
  if (const guint32 time = current_user_time(); time != GDK_CURRENT_TIME) {
    gtk_widget_realize(window);
    if (GdkWindow* gdk = gtk_widget_get_window(window); gdk && GDK_IS_X11_WINDOW(gdk))
      gdk_x11_window_set_user_time(gdk, time);
  }
  gtk_widget_show(window);
}

}  // namespace

// Makes no widgets: until create() has run, window_ is null and the public calls answer that the
// window is closed.
GtkWebWindow::GtkWebWindow(GtkShellImpl& shell, app_context::WindowOptions options)
    : shell_(shell), options_(std::move(options)) {}

// Takes the widgets down quietly: unlike destroy_now, it fires no WindowDestroyed and does not
// call back into the shell's list of windows.
GtkWebWindow::~GtkWebWindow() { destroy_widgets(); }

// Must run on the GTK thread, as it does not switch threads itself. The order counts: the visual
// is chosen before anything realizes the window, the scripts and signal handlers are in place
// before the page loads, and the window is shown last.
void GtkWebWindow::create() {
  window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  GtkWindow* window = GTK_WINDOW(window_);
  gtk_window_set_title(window, options_.title.c_str());
  gtk_window_set_decorated(window, options_.decorations);
  gtk_window_set_resizable(window, options_.resizable);
  gtk_window_set_keep_above(window, options_.always_on_top);
  gtk_window_set_skip_taskbar_hint(window, options_.skip_taskbar);
  gtk_window_set_skip_pager_hint(window, options_.skip_taskbar);
  if (options_.visible_on_all_workspaces) gtk_window_stick(window);
  gtk_window_set_default_size(window, logical(options_.size.width), logical(options_.size.height));
  GdkGeometry geometry{};
  // Only limits whose bit is set here are read by GTK, so a missing minimum or maximum may stay
  // zero in the struct without becoming a limit of zero.
  int hints = 0;
  if (options_.min_size) {
    geometry.min_width = logical(options_.min_size->width);
    geometry.min_height = logical(options_.min_size->height);
    hints |= GDK_HINT_MIN_SIZE;
  }
  if (options_.max_size) {
    geometry.max_width = logical(options_.max_size->width);
    geometry.max_height = logical(options_.max_size->height);
    hints |= GDK_HINT_MAX_SIZE;
  }
  if (hints) gtk_window_set_geometry_hints(window, nullptr, &geometry, static_cast<GdkWindowHints>(hints));
  if (options_.center) gtk_window_set_position(window, GTK_WIN_POS_CENTER);
  if (options_.position) gtk_window_move(window, logical(options_.position->x), logical(options_.position->y));
  GdkVisual* see_through = nullptr;
  if (options_.transparent) {
    gtk_widget_set_app_paintable(window_, TRUE);
    see_through = see_through_visual(gtk_widget_get_screen(window_));
    if (see_through) gtk_widget_set_visual(window_, see_through);
  }

  WebKitUserContentManager* content = webkit_user_content_manager_new();
  const std::string script = shell::bridge::page_bridge_script(options_.label, kMessageHandler);
  WebKitUserScript* user_script =
      webkit_user_script_new(script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(content, user_script);
  webkit_user_script_unref(user_script);
  // Connected before the name is registered, so no message can come in between with nobody
  // listening.
  g_signal_connect(content, (std::string("script-message-with-reply-received::") + kMessageHandler).c_str(),
                   G_CALLBACK(on_message), this);
  webkit_user_content_manager_register_script_message_handler_with_reply(content, kMessageHandler, nullptr);

  // These properties can only be given while the view is being constructed, hence g_object_new
  // with all of them at once.
  view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", shell_.web_context(),
                                       "user-content-manager", content, "is-controlled-by-automation",
                                       shell_.automation() ? TRUE : FALSE, nullptr));
  // The view holds its own reference to the manager by now; this drops the one from its creation.
  g_object_unref(content);
  if (options_.transparent) {
    set_see_through(see_through != nullptr);
    // The screen outlives the window, so this handler does not go away with the widgets. Its id is
    // kept for destroy_widgets to disconnect; otherwise the screen would call into a deleted
    // object.
    composited_changed_ = g_signal_connect(gtk_widget_get_screen(window_), "composited-changed",
                                           G_CALLBACK(on_composited_changed), this);
  }
  WebKitSettings* settings = webkit_web_view_get_settings(view_);
  webkit_settings_set_enable_developer_extras(settings, FALSE);
  if (program_draws_without_acceleration())
    webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
  keep_keys_from_a_stale_give_back(view_);

  g_signal_connect(window_, "configure-event", G_CALLBACK(on_configure), this);
  g_signal_connect(window_, "delete-event", G_CALLBACK(on_delete), this);
  g_signal_connect(window_, "realize", G_CALLBACK(on_realize), this);
  g_signal_connect(window_, "unrealize", G_CALLBACK(on_unrealize), this);
  // on_map and on_unmap use the result of summon_timing() without a null check; they rely on being
  // connected only when it is there.
  if (summon_timing()) {
    g_signal_connect(window_, "map-event", G_CALLBACK(on_map), this);
    g_signal_connect(window_, "unmap-event", G_CALLBACK(on_unmap), this);
  }
  g_signal_connect(view_, "button-press-event", G_CALLBACK(on_button_press), this);
  g_signal_connect(view_, "decide-policy", G_CALLBACK(on_decide_policy), this);
  g_signal_connect(view_, "load-changed", G_CALLBACK(on_load_changed), this);
  g_signal_connect(view_, "web-process-terminated", G_CALLBACK(on_web_process_terminated), this);
  g_signal_connect(view_, "close", G_CALLBACK(on_view_close), this);
  // Comes before the load so that its marker script is in the first page too. It is also connected
  // after on_button_press, so a press is recorded for dragging before it may be held back; when it
  // is sent again later, the same values are recorded once more.
  keep_input_in_order(window, view_);

  webkit_web_view_load_uri(view_, app_url(options_.url).c_str());
  gtk_widget_show(GTK_WIDGET(view_));
  if (options_.visible) {
    // This path does not go through show_counted, so the first showing is counted here.
    ++times_shown_;
    gtk_widget_show(window_);
    if (options_.focus) gtk_window_present(window);
  }
}

// Falls back to 1 without a window, so callers can multiply and divide by it.
int GtkWebWindow::scale() const { return window_ ? gtk_widget_get_scale_factor(window_) : 1; }

// The result starts as the error and is replaced only if the window still exists when the work
// runs. That test has to be on the main thread, since the window may be destroyed while the call
// is queued. The lambda may capture locals by reference because the caller waits for it.
template <class T, class F>
common::Result<T> GtkWebWindow::on_main(F read) {
  common::Result<T> result = std::unexpected("the window " + label() + " is closed");
  shell_.main_thread().run_and_wait([&] {
    if (window_) result = read();
  });
  return result;
}

// Success means the change was carried out, not that it took effect: close() reports success even
// when a handler refuses it, and window managers may ignore requests. A change that destroys the
// window also ends in success.
common::Status GtkWebWindow::on_main_status(const std::function<void()>& change) {
  common::Status result = std::unexpected("the window " + label() + " is closed");
  shell_.main_thread().run_and_wait([&] {
    if (!window_) return;
    change();
    result = {};
  });
  return result;
}

common::Status GtkWebWindow::show() {
  return on_main_status([&] { show_counted(); });
}

// Counts passages from hidden to shown, so the visibility is read before the window is shown.
// show() followed by set_focus() adds one, not two.
void GtkWebWindow::show_counted() {
  if (!gtk_widget_get_visible(window_)) ++times_shown_;
  show_with_user_time(window_);
}

std::uint64_t GtkWebWindow::times_shown() const { return times_shown_; }

common::Status GtkWebWindow::hide() {
  return on_main_status([&] {
    gtk_widget_hide(window_);
    // Has to follow the hide, as it does nothing while the window is visible. A compositing change
    // that came while the window was up is caught up with here.
    follow_compositing();
  });
}

common::Status GtkWebWindow::set_focus() {
  return on_main_status([&] {
    show_counted();
    // The time of the user's own event lets the window manager see that the user asked for this,
    // rather than hold it back as focus stealing.
    gtk_window_present_with_time(GTK_WINDOW(window_), current_user_time());
  });
}

common::Status GtkWebWindow::minimize() {
  return on_main_status([&] { gtk_window_iconify(GTK_WINDOW(window_)); });
}

common::Status GtkWebWindow::toggle_maximize() {
  return on_main_status([&] {
    if (gtk_window_is_maximized(GTK_WINDOW(window_)))
      gtk_window_unmaximize(GTK_WINDOW(window_));
    else
      gtk_window_maximize(GTK_WINDOW(window_));
  });
}

common::Status GtkWebWindow::close() {
  return on_main_status([&] { request_close(); });
}

// Asks neither the handlers nor the page, unlike close().
common::Status GtkWebWindow::destroy() {
  return on_main_status([&] { destroy_now(); });
}

common::Result<bool> GtkWebWindow::is_visible() {
  return on_main<bool>([&] { return gtk_widget_get_visible(window_) != FALSE; });
}

common::Result<bool> GtkWebWindow::is_focused() {
  // Reads the state that follow_focus keeps from the X notifications, not GTK's own flag.
  return on_main<bool>([&] { return focused_; });
}

common::Result<bool> GtkWebWindow::is_maximized() {
  return on_main<bool>([&] { return gtk_window_is_maximized(GTK_WINDOW(window_)) != FALSE; });
}

common::Result<bool> GtkWebWindow::is_minimized() {
  return on_main<bool>([&] {
    // A window not yet realized has no GdkWindow and counts as not minimized.
    GdkWindow* gdk = gtk_widget_get_window(window_);
    return gdk && (gdk_window_get_state(gdk) & GDK_WINDOW_STATE_ICONIFIED);
  });
}

common::Result<bool> GtkWebWindow::is_see_through() {
  return on_main<bool>([&] { return see_through_; });
}

common::Result<geometry::PhysicalSize> GtkWebWindow::inner_size() {
  return on_main<geometry::PhysicalSize>([&] {
    int width = 0, height = 0;
    gtk_window_get_size(GTK_WINDOW(window_), &width, &height);
    // GTK counts in logical pixels: 800 by 600 at scale 2 is reported as 1600 by 1200.
    return geometry::PhysicalSize{static_cast<uint32_t>(width * scale()), static_cast<uint32_t>(height * scale())};
  });
}

common::Result<geometry::PhysicalSize> GtkWebWindow::outer_size() {
  return on_main<geometry::PhysicalSize>([&] {
    GdkWindow* gdk = gtk_widget_get_window(window_);
    // Before the window is realized there is no frame to measure, so the answer is the same as
    // inner_size().
    if (!gdk) {
      int width = 0, height = 0;
      gtk_window_get_size(GTK_WINDOW(window_), &width, &height);
      return geometry::PhysicalSize{static_cast<uint32_t>(width * scale()), static_cast<uint32_t>(height * scale())};
    }
    GdkRectangle frame;
    gdk_window_get_frame_extents(gdk, &frame);
    return geometry::PhysicalSize{static_cast<uint32_t>(frame.width * scale()),
                                  static_cast<uint32_t>(frame.height * scale())};
  });
}

common::Result<geometry::PhysicalPosition> GtkWebWindow::inner_position() {
  return on_main<geometry::PhysicalPosition>([&] {
    int x = 0, y = 0;
    // The origin is that of the content on the screen, inside any frame. Unrealized, the window
    // has only its GTK position, and this equals outer_position().
    if (GdkWindow* gdk = gtk_widget_get_window(window_))
      gdk_window_get_origin(gdk, &x, &y);
    else
      gtk_window_get_position(GTK_WINDOW(window_), &x, &y);
    return geometry::PhysicalPosition{x * scale(), y * scale()};
  });
}

common::Result<geometry::PhysicalPosition> GtkWebWindow::outer_position() {
  return on_main<geometry::PhysicalPosition>([&] {
    int x = 0, y = 0;
    gtk_window_get_position(GTK_WINDOW(window_), &x, &y);
    return geometry::PhysicalPosition{x * scale(), y * scale()};
  });
}

// The division drops the remainder: a width of 801 at scale 2 becomes 400, read back as 800. The
// lower bound of 1 is there because GTK refuses zero, which a width of 1 at scale 2 would give.
common::Status GtkWebWindow::set_size(geometry::PhysicalSize size) {
  return on_main_status([&] {
    // GTK keeps the size within the geometry hints (the minimum size).
    gtk_window_resize(GTK_WINDOW(window_), std::max(1, static_cast<int>(size.width) / scale()),
                      std::max(1, static_cast<int>(size.height) / scale()));
  });
}

// Rounds towards zero, also left of or above the origin: at scale 2, 101 becomes 50 and -3 becomes
// -1.
common::Status GtkWebWindow::set_position(geometry::PhysicalPosition position) {
  return on_main_status([&] { gtk_window_move(GTK_WINDOW(window_), position.x / scale(), position.y / scale()); });
}

common::Result<double> GtkWebWindow::scale_factor() {
  return on_main<double>([&] { return static_cast<double>(scale()); });
}

// Picks the monitor under the middle of the outer frame: a window at x = -200 that is 800 wide is
// looked up at x = 200. Position and size are two separate trips to the main thread, so the window
// can close in between, and either error is passed on.
common::Result<std::optional<geometry::Monitor>> GtkWebWindow::current_monitor() {
  auto position = outer_position();
  if (!position) return std::unexpected(position.error());
  auto size = outer_size();
  if (!size) return std::unexpected(size.error());
  return shell_.monitors().monitor_from_point(
      {position->x + static_cast<int32_t>(size->width / 2), position->y + static_cast<int32_t>(size->height / 2)});
}

// The window manager takes over the drag from a real button press, so it gets the button, place
// and time that on_button_press stored last. The request itself arrives later, when that event is
// no longer at hand.
common::Status GtkWebWindow::start_dragging() {
  return on_main_status([&] {
    gtk_window_begin_move_drag(GTK_WINDOW(window_), static_cast<gint>(press_button_), press_x_, press_y_, press_time_);
  });
}

common::Status GtkWebWindow::start_resize_dragging(ResizeDirection direction) {
  return on_main_status([&] {
    gtk_window_begin_resize_drag(GTK_WINDOW(window_), edge_of(direction), static_cast<gint>(press_button_), press_x_,
                                 press_y_, press_time_);
  });
}

// Appended on the main thread, where fire() reads the list, so no lock is needed.
void GtkWebWindow::on_event(WindowEventHandler handler) {
  shell_.main_thread().run_and_wait([&] { handlers_.push_back(std::move(handler)); });
}

void GtkWebWindow::fire(const WindowEvent& event) {
  // Goes through a copy, because a handler may add another or cause the window to go away while
  // the loop runs. A handler added meanwhile hears the next event first.
  for (const auto& handler : std::vector(handlers_)) handler(event);
}

// The handlers are asked first and any of them can refuse. Then, if the page listens for the
// request, it is told and the window stays open until something destroys it. Only when neither
// steps in does the window go at once.
void GtkWebWindow::request_close() {
  bool prevented = false;
  // The flag lives in this frame: handlers must set it before they return and not keep the
  // pointer.
  fire(WindowCloseRequested{&prevented});
  if (prevented) return;
  if (shell_.bridge().page_listens(label(), shell::bridge::kCloseRequestedEvent)) {
    shell_.bridge().emit(std::string(shell::bridge::kCloseRequestedEvent), label(), nullptr);
    return;
  }
  destroy_now();
}

// The fields are cleared before the widgets are destroyed, because the destruction itself emits
// signals such as "unrealize", whose handlers check window_. It also makes a second call harmless.
void GtkWebWindow::destroy_widgets() {
  if (!window_) return;
  GtkWidget* window = window_;
  window_ = nullptr;
  view_ = nullptr;
  if (composited_changed_) g_signal_handler_disconnect(gtk_widget_get_screen(window), composited_changed_);
  gtk_widget_destroy(window);
}

void GtkWebWindow::destroy_now() {
  if (!window_) return;
  // Asked first, since the answer needs the X window's id, which is gone after destroy_widgets.
  const bool was_active = is_window_managers_active_window();
  destroy_widgets();
  // Handlers hear this when window_ is already null, so calls they make on this window answer that
  // it is closed.
  fire(WindowDestroyed{});
  shell_.forget(label());
  // As an application's last window takes the focus when another closes:
  // the window manager would hand it to some other application's window.
  if (was_active) shell_.focus_a_shown_window();
}

bool GtkWebWindow::is_window_managers_active_window() {
  // The window manager's word: GTK's own focus flag is off while a key
  // grab (the manager's close key) holds the keyboard.
  GdkWindow* gdk = gtk_widget_get_window(window_);
  if (!gdk || !GDK_IS_X11_WINDOW(gdk)) return false;
  auto front = shell_.activation().frontmost_app();
  // A failed query and a desktop with no active window both count as not active.
  return front && *front && (*front)->window_id == GDK_WINDOW_XID(gdk);
}

// Changes the visual only while the window is hidden, as that means a new X window. It runs when
// the compositing manager comes or goes and after hide(), and does nothing when the present visual
// already fits.
void GtkWebWindow::follow_compositing() {
  if (!window_ || gtk_widget_get_visible(window_)) return;
  GdkScreen* screen = gtk_widget_get_screen(window_);
  GdkVisual* see_through = see_through_visual(screen);
  if ((see_through != nullptr) == see_through_) return;
  // A visual is fixed once the X window exists; the new one opens where the
  // old one was.
  gint x = 0, y = 0;
  gtk_window_get_position(GTK_WINDOW(window_), &x, &y);
  // Drops the X window; the next show makes a new one, and on_realize puts the event filter on it.
  // The position was read above because it belongs to the old window.
  gtk_widget_unrealize(window_);
  gtk_widget_set_visual(window_, see_through ? see_through : gdk_screen_get_system_visual(screen));
  gtk_window_move(GTK_WINDOW(window_), x, y);
  set_see_through(see_through != nullptr);
  // The page draws an opaque surface that fills the window when nothing
  // shows through: transparent corners would come out black.
  shell_.bridge().emit(std::string(kSeeThroughEvent), label(), see_through_);
}

void GtkWebWindow::set_see_through(bool see_through) {
  see_through_ = see_through;
  // An opaque window gets the page drawn over black, not over whatever its
  // memory held before.
  const GdkRGBA background{0, 0, 0, see_through ? 0.0 : 1.0};
  // Alpha 0 lets the desktop through where the page paints nothing; alpha 1 leaves black there.
  webkit_web_view_set_background_color(view_, &background);
}

void GtkWebWindow::on_composited_changed(GdkScreen*, gpointer self) {
  static_cast<GtkWebWindow*>(self)->follow_compositing();
}

// Sends the script and does not wait: results and errors are not reported. It does not switch
// threads, so it belongs on the main thread; after the window is destroyed it does nothing.
void GtkWebWindow::run_script(const std::string& script) {
  if (view_) webkit_web_view_evaluate_javascript(view_, script.c_str(), -1, nullptr, nullptr, nullptr, nullptr, nullptr);
}

// One such event covers both moves and size changes and may repeat old values, so both are
// compared with the last ones and only real changes are fired. Returning FALSE lets GTK go on with
// its own layout.
gboolean GtkWebWindow::on_configure(GtkWidget*, GdkEventConfigure* event, gpointer data) {
  auto* self = static_cast<GtkWebWindow*>(data);
  const int scale = self->scale();
  const geometry::PhysicalPosition position{event->x * scale, event->y * scale};
  const geometry::PhysicalSize size{static_cast<uint32_t>(event->width * scale),
                                    static_cast<uint32_t>(event->height * scale)};
  if (self->last_position_ != position) {
    self->last_position_ = position;
    self->fire(WindowMoved{position});
  }
  if (self->last_size_ != size) {
    self->last_size_ = size;
    self->fire(WindowResized{size});
  }
  return FALSE;
}

gboolean GtkWebWindow::on_delete(GtkWidget*, GdkEvent*, gpointer data) {
  static_cast<GtkWebWindow*>(data)->request_close();
  return TRUE;  // the close is decided above
}

// Only the window labelled "main" is timed; for others, or with timing off, this is null.
SummonTiming* GtkWebWindow::summon_timing() {
  SummonTiming& timing = shell_.summon_timing();
  return timing.enabled() && label() == "main" ? &timing : nullptr;
}

gboolean GtkWebWindow::on_map(GtkWidget*, GdkEvent*, gpointer data) {
  static_cast<GtkWebWindow*>(data)->summon_timing()->mapped(SummonTiming::Clock::now());
  return FALSE;
}

gboolean GtkWebWindow::on_unmap(GtkWidget*, GdkEvent*, gpointer data) {
  static_cast<GtkWebWindow*>(data)->summon_timing()->unmapped();
  return FALSE;
}

void GtkWebWindow::on_realize(GtkWidget* widget, gpointer self) {
  // A window made again (another visual) is a new X window with no filter.
  gdk_window_add_filter(gtk_widget_get_window(widget), on_x_event, self);
}

void GtkWebWindow::on_unrealize(GtkWidget*, gpointer data) {
  // The notification of a focus lost with the X window may come after it is
  // gone, aimed at no window of ours.
  auto* self = static_cast<GtkWebWindow*>(data);
  // During destroy_widgets window_ is already null, so a window being destroyed sends no loss of
  // focus. This is for the X window that follow_compositing replaces.
  if (self->window_) self->follow_focus({.in = false});
}

// Sees the raw X events before GDK translates them and lets them all continue, so GTK's own
// handling is unchanged.
GdkFilterReturn GtkWebWindow::on_x_event(GdkXEvent* event, GdkEvent*, gpointer data) {
  auto* self = static_cast<GtkWebWindow*>(data);
  GdkWindow* gdk = self->window_ ? gtk_widget_get_window(self->window_) : nullptr;
  if (gdk && GDK_IS_X11_WINDOW(gdk))
    if (auto notify = focus_notify_of(event, GDK_WINDOW_XID(gdk))) self->follow_focus(*notify);
  return GDK_FILTER_CONTINUE;
}

// Acts on changes only, so repeated notifications fire nothing. The field is set before the
// handlers run, so one that asks is_focused() gets the new state.
void GtkWebWindow::follow_focus(const FocusNotify& notify) {
  const bool focused = focus_after(focused_, notify);
  if (focused == focused_) return;
  focused_ = focused;
  if (focused) {
    if (SummonTiming* timing = summon_timing()) timing->focused(SummonTiming::Clock::now());
    fire(WindowFocusChanged{true});
    shell_.bridge().emit(std::string(shell::bridge::kFocusEvent), label(), nullptr);
  } else {
    fire(WindowFocusChanged{false});
    shell_.bridge().emit(std::string(shell::bridge::kBlurEvent), label(),
                         shell::bridge::blur_payload(times_shown_, input_focus_in_this_program()));
  }
}

gboolean GtkWebWindow::on_button_press(GtkWidget*, GdkEventButton* event, gpointer data) {
  auto* self = static_cast<GtkWebWindow*>(data);
  self->press_button_ = event->button;
  // Root coordinates, as the move and resize drags expect, not those within the view.
  self->press_x_ = static_cast<gint>(event->x_root);
  self->press_y_ = static_cast<gint>(event->y_root);
  self->press_time_ = event->time;
  return FALSE;
}

gboolean GtkWebWindow::on_message(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply,
                                  gpointer data) {
  auto* self = static_cast<GtkWebWindow*>(data);
  // Judged by the address the view shows now, not by anything the message claims; the bridge
  // receives the verdict along with the body. A message that is not a string arrives there as
  // empty text.
  const bool own_page = self->view_ && is_app_url(webkit_web_view_get_uri(self->view_));
  char* text = jsc_value_is_string(message) ? jsc_value_to_string(message) : nullptr;
  const std::string body = text ? text : "";
  g_free(text);
  // The reply is text only, the page's bridge reads it from the rejection.
  // A JavaScript value would have to be made in WebKit's shared context of
  // the moment, which it drops after ten idle seconds: one made in the
  // message's context after that crashes the process when the old context
  // goes, so nothing of it is kept past this handler.
  webkit_script_message_reply_ref(reply);
  // The callback holds only the reply, not the window, so an answer may come after the window has
  // gone. It must be called exactly once: it gives up the reference taken above, so a second call
  // would use a freed reply and a missing one would leak it.
  self->shell_.bridge().handle(self->label(), own_page, body, [reply](std::string envelope) {
    webkit_script_message_reply_return_error_message(reply, envelope.c_str());
    webkit_script_message_reply_unref(reply);
  });
  return TRUE;
}

gboolean GtkWebWindow::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                        gpointer) {
  // A response decision is not a navigation decision, so it has to leave before the cast below.
  // FALSE hands it to WebKit's default.
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
  WebKitNavigationAction* action =
      webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  // Only the app's own pages load in its views; new windows come from the
  // page's create request, never from a link.
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && is_app_url(uri))
    webkit_policy_decision_use(decision);
  else
    webkit_policy_decision_ignore(decision);
  return TRUE;
}

void GtkWebWindow::on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
  // Acts at the start of a load, reloads included: forgetting later could drop what the new page
  // has already registered with the bridge. WindowPageLoaded therefore means that a page has begun
  // to load, not that it is ready.
  if (event != WEBKIT_LOAD_STARTED) return;
  auto* self = static_cast<GtkWebWindow*>(data);
  self->shell_.bridge().forget_window(self->label());
  self->fire(WindowPageLoaded{});
}

// The window itself stays; what happens next is up to the handlers, which are told after the
// bridge has forgotten the dead page.
void GtkWebWindow::on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason, gpointer data) {
  auto* self = static_cast<GtkWebWindow*>(data);
  self->shell_.bridge().forget_window(self->label());
  self->fire(WindowPageGone{});
}

// The page closed itself, so it goes straight to destroy_now; request_close could send the
// question back to that same page.
void GtkWebWindow::on_view_close(WebKitWebView*, gpointer data) { static_cast<GtkWebWindow*>(data)->destroy_now(); }

}  // namespace qb::shell::gtk

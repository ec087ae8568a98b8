#include "shell/gtk/input_order.h"

#include <cstdint>
#include <deque>
#include <optional>

namespace qb::shell::gtk {
namespace {

// How long a marker may take before input goes on without it, and how often
// that is looked at. The wait is for the page, however slow: the keys
// queued for the feedback field took up to four seconds to reach it in the
// tests' sanitizer build on two loaded cores, and WebKit calls a page
// unresponsive after three seconds on one event. The limit only ends the
// wait for a page that hangs or a marker that was lost.
constexpr gint64 kMarkerPatienceUs = 10 * G_USEC_PER_SEC;
constexpr guint kWatchMs = 200;

// The marker: a key press with no symbol and the X key code 0, which no
// key of a keyboard has (X key codes start at 8).
bool is_marker(const GdkEventKey* key) { return key->keyval == 0 && key->hardware_keycode == 0; }

// Run in the page before any script of its own: the marker reaches none of
// the page's listeners, so none can take it (the shortcut recorder takes
// every key), and WebKit gives it back. The page sees it as a key whose
// name and code are "Unidentified", key code 0.
constexpr char kMarkerScript[] = R"js(window.addEventListener("keydown", (event) => {
  if (event.key === "Unidentified" && event.code === "Unidentified" && event.keyCode === 0) event.stopImmediatePropagation();
}, true);)js";

bool is_key(const GdkEvent* event) { return event->type == GDK_KEY_PRESS || event->type == GDK_KEY_RELEASE; }

// A key press one of `window`'s accelerators acts on, as far as the
// accelerator tables tell (GTK's own matching knows other layouts too).
bool is_accelerator(GtkWindow* window, const GdkEventKey* key) {
  if (key->type != GDK_KEY_PRESS) return false;
  const guint keyval = gdk_keyval_to_lower(key->keyval);
  const auto modifiers = static_cast<GdkModifierType>(key->state & gtk_accelerator_get_default_mod_mask());
  for (GSList* group = gtk_accel_groups_from_object(G_OBJECT(window)); group; group = group->next) {
    guint entries = 0;
    if (gtk_accel_group_query(GTK_ACCEL_GROUP(group->data), keyval, modifiers, &entries) && entries > 0) return true;
  }
  return false;
}

// Input that acts as soon as GTK sends it, ahead of the keys before it: a
// click, a release, a wheel turn, an accelerator. (A pointer's moves only
// follow what is held.)
bool acts_at_once(GtkWindow* window, GdkEvent* event) {
  if (is_key(event)) return is_accelerator(window, &event->key);
  return event->type != GDK_MOTION_NOTIFY;
}

class InputOrder {
 public:
  InputOrder(GtkWindow* window, WebKitWebView* view) : window_(window), view_(view) {
    g_signal_connect(window, "key-press-event", G_CALLBACK(on_key), this);
    g_signal_connect(window, "key-release-event", G_CALLBACK(on_key), this);
    for (const char* signal : {"button-press-event", "button-release-event", "scroll-event", "motion-notify-event"})
      g_signal_connect(view, signal, G_CALLBACK(on_pointer), this);
    g_signal_connect(view, "web-process-terminated", G_CALLBACK(on_page_gone), this);
    g_signal_connect(window, "destroy", G_CALLBACK(on_destroy), this);
    WebKitUserScript* script = webkit_user_script_new(kMarkerScript, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(webkit_web_view_get_user_content_manager(view), script);
    webkit_user_script_unref(script);
  }

  ~InputOrder() { forget(); }

  InputOrder(const InputOrder&) = delete;
  InputOrder& operator=(const InputOrder&) = delete;

 private:
  static gboolean on_key(GtkWidget*, GdkEventKey* key, gpointer self) { return static_cast<InputOrder*>(self)->key(key); }
  static gboolean on_pointer(GtkWidget*, GdkEvent* event, gpointer self) {
    return static_cast<InputOrder*>(self)->pointer(event);
  }
  static void on_page_gone(WebKitWebView*, WebKitWebProcessTerminationReason, gpointer self) {
    static_cast<InputOrder*>(self)->give_up();
  }
  static void on_destroy(GtkWidget*, gpointer self) { static_cast<InputOrder*>(self)->forget(); }
  static gboolean on_watch(gpointer data) {
    auto* self = static_cast<InputOrder*>(data);
    if (self->marker_ && g_get_monotonic_time() - self->marker_sent_ < kMarkerPatienceUs) return G_SOURCE_CONTINUE;
    self->watch_ = 0;
    if (!self->marker_) return G_SOURCE_REMOVE;
    // A page that hangs, or a marker lost on its way (an input method that
    // keeps it, say), would hold all input: it goes on as GTK sends it until
    // a marker comes back after all.
    self->markers_lost_ = true;
    self->give_up();
    return G_SOURCE_REMOVE;
  }

  // Keys given to the page that it is not known to have taken, while markers tell.
  bool must_wait() const { return view_ && given_ > taken_ && !markers_lost_; }

  gboolean key(GdkEventKey* key) {
    if (!view_) return FALSE;
    if (is_marker(key)) {
      marker_back(key);
      return TRUE;
    }
    auto* event = reinterpret_cast<GdkEvent*>(key);
    if (!held_.empty() && !releasing_) {
      hold(event);
      return TRUE;
    }
    if (gtk_window_get_focus(window_) != GTK_WIDGET(view_)) return FALSE;
    if (acts_at_once(window_, event)) {
      if (!must_wait()) return FALSE;
      hold(event);
      return TRUE;
    }
    // GTK hands it to the view, which gives it to the page in its turn.
    ++given_;
    return FALSE;
  }

  gboolean pointer(GdkEvent* event) {
    if (!view_ || releasing_) return FALSE;
    if (held_.empty() && !(acts_at_once(window_, event) && must_wait())) return FALSE;
    hold(event);
    return TRUE;
  }

  void hold(GdkEvent* event) {
    held_.push_back(gdk_event_copy(event));
    if (!marker_) send_marker();
  }

  void send_marker() {
    GdkEvent* marker = gdk_event_new(GDK_KEY_PRESS);
    marker->key.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(GTK_WIDGET(window_))));
    marker->key.send_event = TRUE;
    marker->key.time = GDK_CURRENT_TIME;
    marker->key.string = g_strdup("");
    if (GdkSeat* seat = gdk_display_get_default_seat(gtk_widget_get_display(GTK_WIDGET(window_))))
      gdk_event_set_device(marker, gdk_seat_get_keyboard(seat));
    marker_ = given_;
    marker_sent_ = g_get_monotonic_time();
    if (!watch_) watch_ = g_timeout_add(kWatchMs, on_watch, this);
    const bool taken = gtk_widget_event(GTK_WIDGET(view_), marker);
    gdk_event_free(marker);
    if (!taken) give_up();
  }

  void marker_back(GdkEventKey* key) {
    // WebKit gives back a key its page left unhandled and marks its view to
    // pass the next key on, meaning that one: the marker goes there to
    // clear the mark.
    gtk_widget_event(GTK_WIDGET(view_), reinterpret_cast<GdkEvent*>(key));
    markers_lost_ = false;
    if (!marker_) return;  // given up on
    taken_ = *marker_;
    marker_.reset();
    release();
  }

  // The held input goes on in its order; input that acts at once waits for
  // the next marker when keys given meanwhile are on their way.
  void release() {
    if (releasing_) return;
    releasing_ = true;
    g_object_ref(window_);
    while (!held_.empty() && view_) {
      GdkEvent* event = held_.front();
      if (acts_at_once(window_, event) && must_wait()) {
        if (!marker_) send_marker();
        if (marker_) break;
        continue;  // the view took no marker: given up on, as below
      }
      held_.pop_front();
      if (is_key(event)) gtk_main_do_event(event);
      else gtk_widget_event(GTK_WIDGET(view_), event);
      gdk_event_free(event);
    }
    releasing_ = false;
    g_object_unref(window_);
  }

  // The page does not answer: all input goes on now.
  void give_up() {
    taken_ = given_;
    marker_.reset();
    release();
  }

  void forget() {
    view_ = nullptr;
    if (watch_) g_source_remove(watch_);
    watch_ = 0;
    for (GdkEvent* event : held_) gdk_event_free(event);
    held_.clear();
  }

  GtkWindow* window_;
  WebKitWebView* view_;
  // Key events given to the page, and how many of them it is known to have taken.
  std::uint64_t given_ = 0, taken_ = 0;
  // The marker on its way: `given_` when it was sent.
  std::optional<std::uint64_t> marker_;
  gint64 marker_sent_ = 0;
  guint watch_ = 0;
  std::deque<GdkEvent*> held_;
  bool releasing_ = false;
  bool markers_lost_ = false;
};

}  // namespace

void keep_input_in_order(GtkWindow* window, WebKitWebView* view) {
  g_object_set_data_full(G_OBJECT(window), "qb-input-order", new InputOrder(window, view),
                         [](gpointer order) { delete static_cast<InputOrder*>(order); });
}

}  // namespace qb::shell::gtk

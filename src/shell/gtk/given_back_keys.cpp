#include "shell/gtk/given_back_keys.h"

#include <algorithm>
#include <cstddef>
#include <deque>

namespace qb::shell::gtk {
namespace {

// A given-back key is WebKit's copy of the one it was handed: the same in
// every field.
struct KeySeen {
  GdkEventType type;
  guint32 time;
  guint16 keycode;
  guint keyval;
  guint state;
  int arrivals;

  bool is(const GdkEventKey* key) const {
    return type == key->type && time == key->time && keycode == key->hardware_keycode && keyval == key->keyval &&
           state == key->state;
  }
};

// More than the keys a page can hold at once.
constexpr std::size_t kRemembered = 64;

struct KeysSeen {
  std::deque<KeySeen> keys;

  KeySeen* find(const GdkEventKey* key) {
    const auto found = std::ranges::find_if(keys, [key](const KeySeen& seen) { return seen.is(key); });
    return found == keys.end() ? nullptr : &*found;
  }
};

// A key made up without a time (no user's) is left as it comes.
bool from_the_user(const GdkEventKey* key) { return key->time != GDK_CURRENT_TIME; }

gboolean on_key_arriving(GtkWidget*, GdkEventKey* key, gpointer data) {
  if (!from_the_user(key)) return FALSE;
  auto* seen = static_cast<KeysSeen*>(data);
  if (KeySeen* known = seen->find(key)) {
    ++known->arrivals;
    return FALSE;
  }
  seen->keys.push_back({key->type, key->time, key->hardware_keycode, key->keyval, key->state, 1});
  if (seen->keys.size() > kRemembered) seen->keys.pop_front();
  return FALSE;
}

// Runs only for a key the view passed on.
gboolean on_key_passed_on(GtkWidget* view, GdkEventKey* key, gpointer data) {
  if (!from_the_user(key)) return FALSE;
  const KeySeen* known = static_cast<KeysSeen*>(data)->find(key);
  if (!known || known->arrivals != 1) return FALSE;  // given back, as WebKit meant
  return gtk_widget_event(view, reinterpret_cast<GdkEvent*>(key));
}

}  // namespace

void keep_keys_from_a_stale_give_back(WebKitWebView* view) {
  auto* seen = new KeysSeen;
  g_object_set_data_full(G_OBJECT(view), "qb-keys-seen", seen, [](gpointer data) { delete static_cast<KeysSeen*>(data); });
  for (const char* signal : {"key-press-event", "key-release-event"}) {
    g_signal_connect(view, signal, G_CALLBACK(on_key_arriving), seen);
    g_signal_connect_after(view, signal, G_CALLBACK(on_key_passed_on), seen);
  }
}

}  // namespace qb::shell::gtk

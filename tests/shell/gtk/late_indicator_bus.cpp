// Preloaded into the services probe by the tray test: the order of answers a
// loaded machine can give the status-notifier indicator. Its first lookup
// of its own session-bus connection answers only once it has asked for the
// watcher's proxy, which it does on finding the watcher; every other caller
// of GLib is served as usual.
#include <dlfcn.h>
#include <gio/gio.h>

#include <cstring>
#include <utility>

namespace {

struct HeldAnswer {
  GAsyncReadyCallback callback = nullptr;
  gpointer data = nullptr;
  GAsyncResult* result = nullptr;
};

HeldAnswer* held = nullptr;
bool proxy_asked = false;

template <typename Function>
Function real(const char* name) {
  return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

bool from_the_indicator(GAsyncReadyCallback callback) {
  Dl_info info{};
  return dladdr(reinterpret_cast<void*>(callback), &info) && info.dli_fname &&
         std::strstr(info.dli_fname, "appindicator");
}

gboolean answer(gpointer) {
  HeldAnswer* answer = std::exchange(held, nullptr);
  if (!answer || !answer->result) {
    held = answer;  // not come yet: given on arrival
    return G_SOURCE_REMOVE;
  }
  answer->callback(nullptr, answer->result, answer->data);
  g_object_unref(answer->result);
  delete answer;
  return G_SOURCE_REMOVE;
}

void arrived(GObject*, GAsyncResult* result, gpointer data) {
  static_cast<HeldAnswer*>(data)->result = G_ASYNC_RESULT(g_object_ref(result));
  if (proxy_asked) answer(nullptr);
}

}  // namespace

extern "C" void g_bus_get(GBusType type, GCancellable* cancellable, GAsyncReadyCallback callback, gpointer data) {
  static auto bus_get = real<void (*)(GBusType, GCancellable*, GAsyncReadyCallback, gpointer)>("g_bus_get");
  static bool first = true;
  if (!from_the_indicator(callback) || !std::exchange(first, false)) return bus_get(type, cancellable, callback, data);
  held = new HeldAnswer{callback, data};
  bus_get(type, cancellable, arrived, held);
}

extern "C" void g_dbus_proxy_new(GDBusConnection* connection, GDBusProxyFlags flags, GDBusInterfaceInfo* info,
                                 const gchar* name, const gchar* path, const gchar* interface,
                                 GCancellable* cancellable, GAsyncReadyCallback callback, gpointer data) {
  static auto proxy_new = real<void (*)(GDBusConnection*, GDBusProxyFlags, GDBusInterfaceInfo*, const gchar*,
                                        const gchar*, const gchar*, GCancellable*, GAsyncReadyCallback, gpointer)>(
      "g_dbus_proxy_new");
  proxy_new(connection, flags, info, name, path, interface, cancellable, callback, data);
  if (from_the_indicator(callback) && !std::exchange(proxy_asked, true) && held) g_idle_add(answer, nullptr);
}

/*
 * Runs the GTK side of the application: the main loop, the WebKit context that serves its pages,
 * the monitor queries and the set of open windows. make_gtk_shell builds the shell and calls init,
 * which opens the display and creates the first windows; run then stays in the loop until exit has
 * stored a code. Work for GTK is handed to the main thread through GtkMainThread, which queues it
 * as idle sources. The window map is guarded by windows_mutex_, held only while the map itself is
 * touched. Desktop services without an implementation share one object.
 */
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdlib>
#include <filesystem>
#include <future>

#include "common/diagnostics.h"
#include "platform/gtk/gtk_internal.h"

namespace qb::platform {
namespace {

using Json = nlohmann::ordered_json;

gboolean run_task(gpointer data) {
  (*static_cast<std::function<void()>*>(data))();
  // Makes the source run once. Its removal calls delete_task, so the function is not freed here.
  return G_SOURCE_REMOVE;
}

// GLib calls this when the source goes away, also when the task never ran, so a queued function is
// freed exactly once.
void delete_task(gpointer data) { delete static_cast<std::function<void()>*>(data); }

// Resources sit beside the installed program: <prefix>/bin/quillbeacon and
// <prefix>/share/quillbeacon.
std::filesystem::path installed_resources() {
  std::error_code error;
  // The link names the running program, so /usr/bin/quillbeacon leads to /usr/share/quillbeacon.
  // If it cannot be read, the path is empty.
  const auto exe = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) return {};
  return exe.parent_path().parent_path() / "share" / "quillbeacon";
}

std::filesystem::path data_home() {
  // A relative value such as "data" is ignored like an unset or empty one, as the XDG base
  // directory rules ask; the fallback is then .local/share under HOME.
  if (const char* data = std::getenv("XDG_DATA_HOME"); data && *data && std::filesystem::path(data).is_absolute())
    return data;
  const char* home = std::getenv("HOME");
  return std::filesystem::path(home ? home : "/tmp") / ".local" / "share";
}

std::filesystem::path cache_home() {
  // Same rules as in data_home, with .cache as the fallback.
  if (const char* cache = std::getenv("XDG_CACHE_HOME"); cache && *cache && std::filesystem::path(cache).is_absolute())
    return cache;
  const char* home = std::getenv("HOME");
  return std::filesystem::path(home ? home : "/tmp") / ".cache";
}

// GDK counts in logical pixels while Monitor holds physical ones, so each position and size is
// multiplied by the monitor's scale: 1920x1080 at scale 2 becomes 3840x2160. Must run on the main
// thread.
Monitor monitor_of(GdkMonitor* monitor) {
  GdkRectangle geometry, work_area;
  gdk_monitor_get_geometry(monitor, &geometry);
  gdk_monitor_get_workarea(monitor, &work_area);
  const int scale = gdk_monitor_get_scale_factor(monitor);
  Monitor out;
  // GDK on X11 reports the RandR output name ("DP-1") as the model.
  if (const char* model = gdk_monitor_get_model(monitor); model && *model) out.name = model;
  out.position = {geometry.x * scale, geometry.y * scale};
  out.size = {static_cast<uint32_t>(geometry.width * scale), static_cast<uint32_t>(geometry.height * scale)};
  out.work_area = {{work_area.x * scale, work_area.y * scale},
                   {static_cast<uint32_t>(work_area.width * scale), static_cast<uint32_t>(work_area.height * scale)}};
  out.scale_factor = scale;
  return out;
}

// Each query fills a local variable from a task on the main thread. Capturing it by reference
// works because run_and_wait returns only after the task has run.
class GtkMonitors : public Monitors {
 public:
  explicit GtkMonitors(MainThread& main) : main_(main) {}

  Result<PhysicalPosition> cursor_position() override {
    // Stays the answer when the display, the seat or the pointer is missing.
    Result<PhysicalPosition> result = std::unexpected("no pointer device");
    main_.run_and_wait([&] {
      GdkDisplay* display = gdk_display_get_default();
      GdkSeat* seat = display ? gdk_display_get_default_seat(display) : nullptr;
      GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
      if (!pointer) return;
      int x = 0, y = 0;
      gdk_device_get_position(pointer, nullptr, &x, &y);
      GdkMonitor* monitor = gdk_display_get_monitor_at_point(display, x, y);
      // Scaled by the monitor under the pointer, in line with monitor_of: (800, 450) at scale 2 is
      // (1600, 900).
      const int scale = monitor ? gdk_monitor_get_scale_factor(monitor) : 1;
      result = PhysicalPosition{x * scale, y * scale};
    });
    return result;
  }

  Result<std::optional<Monitor>> monitor_from_point(PhysicalPosition point) override {
    // A point outside every monitor is a success without a value, not an error.
    Result<std::optional<Monitor>> result = std::optional<Monitor>();
    main_.run_and_wait([&] {
      GdkDisplay* display = gdk_display_get_default();
      for (int i = 0; display && i < gdk_display_get_n_monitors(display); ++i) {
        const Monitor monitor = monitor_of(gdk_display_get_monitor(display, i));
        // The first match wins where monitors overlap, as mirrored ones do.
        if (monitor.contains(point)) {
          result = std::optional(monitor);
          return;
        }
      }
    });
    return result;
  }

  Result<std::vector<Monitor>> available_monitors() override {
    std::vector<Monitor> monitors;
    main_.run_and_wait([&] {
      GdkDisplay* display = gdk_display_get_default();
      for (int i = 0; display && i < gdk_display_get_n_monitors(display); ++i)
        monitors.push_back(monitor_of(gdk_display_get_monitor(display, i)));
    });
    return monitors;
  }

  Result<std::optional<Monitor>> primary_monitor() override {
    std::optional<Monitor> primary;
    main_.run_and_wait([&] {
      GdkDisplay* display = gdk_display_get_default();
      GdkMonitor* monitor = display ? gdk_display_get_primary_monitor(display) : nullptr;
      // A display may name no primary monitor; the first one then stands in. Only a display
      // without monitors, or no display, gives an empty result.
      if (!monitor && display && gdk_display_get_n_monitors(display) > 0) monitor = gdk_display_get_monitor(display, 0);
      if (monitor) primary = monitor_of(monitor);
    });
    return primary;
  }

 private:
  MainThread& main_;
};

// The desktop services that arrive with the next part of the shell; until
// then each answers that it is not available.
class PendingServices : public Activation,
                        public Menus,
                        public Tray,
                        public GlobalShortcuts,
                        public Clipboard,
                        public Opener,
                        public Dialogs,
                        public Autostart,
                        public Updater {
 public:
  // The accessory policy and the Dock belong to macOS, so there is nothing to do here and success
  // is the right answer.
  Status set_accessory_policy() override { return {}; }
  Status set_dock_visible(bool) override { return {}; }
  Status activate_self() override { return missing("activation"); }
  Result<std::optional<FrontmostApp>> frontmost_app() override { return std::unexpected(text("activation")); }
  Status activate(const FrontmostApp&) override { return missing("activation"); }
  Status set_app_menu(Menu) override { return missing("menus"); }
  Status set_item_text(const std::string&, const std::string&) override { return missing("menus"); }
  void on_menu_event(MenuHandler) override {}
  Status create(TrayIconSpec) override { return missing("tray"); }
  void on_click(std::function<void(const TrayClick&)>) override {}
  Status register_shortcut(const std::string&, std::function<void(ShortcutState)>) override {
    return missing("global shortcut");
  }
  // Nothing can be registered, as register_shortcut refuses, so there is nothing to undo.
  Status unregister_all() override { return {}; }
  Status write_text(const std::string&) override { return missing("clipboard"); }
  Status open_url(const std::string&) override { return missing("opener"); }
  Status open_folder(const std::filesystem::path&) override { return missing("opener"); }
  Status reveal(const std::filesystem::path&) override { return missing("opener"); }
  // `done` runs before this call returns, on the caller's own thread, so the caller must not hold
  // a lock that `done` takes. The same goes for the two updater calls below.
  void choose_folder(const std::string&, std::function<void(Result<std::optional<std::filesystem::path>>)> done) override {
    done(std::unexpected(text("dialogs")));
  }
  Result<bool> is_enabled() override { return std::unexpected(text("launch at login")); }
  Status enable() override { return missing("launch at login"); }
  Status disable() override { return missing("launch at login"); }
  void check(std::function<void(Result<std::optional<UpdateInfo>>)> done) override {
    done(std::unexpected(text("updater")));
  }
  void download_and_install(std::function<void(const DownloadProgress&)>, std::function<void(Status)> done) override {
    done(missing("updater"));
  }

 private:
  // For "tray" the text reads "the tray service is not available".
  static std::string text(const char* service) { return std::string("the ") + service + " service is not available"; }
  static Status missing(const char* service) { return std::unexpected(text(service)); }
};

}  // namespace

void GtkMainThread::post(std::function<void()> task) {
  // The function moves to the heap because it outlives this call. GLib allows adding a source from
  // any thread, and the default priority keeps a task from waiting until the loop has nothing else
  // to do.
  g_idle_add_full(G_PRIORITY_DEFAULT, run_task, new std::function<void()>(std::move(task)), delete_task);
}

void GtkMainThread::run_and_wait(std::function<void()> task) {
  // Waiting here on the main thread would block the very loop that has to run the task.
  if (is_main_thread()) {
    task();
    return;
  }
  std::promise<void> finished;
  auto done = finished.get_future();
  // References are enough, since this frame waits below until the task is done. The caller must
  // not hold a lock that the task needs.
  post([&] {
    task();
    finished.set_value();
  });
  done.wait();
}

// Defined here because its members are types local to this file.
struct GtkShellImpl::Services {
  explicit Services(MainThread& main) : monitors(main) {}
  GtkMonitors monitors;
  PendingServices pending;
};

// The parameter has been moved from by the time paths_ is built, so the identifier is read from
// the base class through this->context(). The bridge gets a lookup by label rather than a window,
// so a script for a window that has closed is dropped.
GtkShellImpl::GtkShellImpl(AppContext context, GtkShellOptions options)
    : Shell(std::move(context)),
      options_(std::move(options)),
      paths_(this->context().identifier, installed_resources()),
      bridge_(*this, main_, [this](const std::string& label, const std::string& script) {
        if (auto window = find(label)) window->run_script(script);
      }),
      services_(std::make_unique<Services>(main_)) {}

// The map is emptied under the lock but its windows are destroyed outside it, so a window that
// calls back into find or forget on its way out does not meet a held mutex. They also go before
// the web context is released.
GtkShellImpl::~GtkShellImpl() {
  std::map<std::string, std::shared_ptr<GtkWebWindow>> windows;
  {
    std::lock_guard lock(windows_mutex_);
    windows.swap(windows_);
  }
  windows.clear();
  // init can fail before the context is created.
  if (web_context_) g_object_unref(web_context_);
}

Status GtkShellImpl::init() {
  // Has to come before GTK opens the display. On a Wayland session the program then runs through
  // the X server, where the pointer and the windows have positions on the whole screen.
  gdk_set_allowed_backends("x11");
  // Unlike gtk_init, this reports a missing display instead of ending the process.
  if (!gtk_init_check(nullptr, nullptr)) return std::unexpected("cannot open the X display");

  const auto data_dir = data_home() / context().identifier / "webdata";
  const auto cache_dir = cache_home() / context().identifier / "webcache";
  WebKitWebsiteDataManager* data = webkit_website_data_manager_new(
      "base-data-directory", data_dir.c_str(), "base-cache-directory", cache_dir.c_str(), nullptr);
  // The data manager can be given only at construction. The context takes its own reference, so
  // ours is dropped right after.
  web_context_ = WEBKIT_WEB_CONTEXT(g_object_new(WEBKIT_TYPE_WEB_CONTEXT, "website-data-manager", data, nullptr));
  g_object_unref(data);
  // Must be set before the context starts its first web process, hence before any window is
  // created.
  webkit_web_context_set_sandbox_enabled(web_context_, TRUE);
  // The scheme's name is a string_view, which need not end in NUL, so a string is made for the C
  // call. The shell is passed unowned and has to outlive the context's requests.
  webkit_web_context_register_uri_scheme(web_context_, std::string(kAppScheme).c_str(), serve_page, this, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(web_context_);
  // Pages of the scheme count as a secure origin, which some web features demand; the next call
  // lets requests to it follow the CORS rules.
  webkit_security_manager_register_uri_scheme_as_secure(security, std::string(kAppScheme).c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, std::string(kAppScheme).c_str());
  if (options_.automation) {
    webkit_web_context_set_automation_allowed(web_context_, TRUE);
    g_signal_connect(web_context_, "automation-started", G_CALLBACK(on_automation_started), this);
  }

  const auto& icon = context().default_window_icon;
  // Only 32 by 32 pixels of four bytes each, 4096 bytes in all, are accepted, as the pixbuf below
  // assumes that layout with rows of 128 bytes. Any other size leaves the default icon unset.
  if (icon.size() == 32 * 32 * 4) {
    GBytes* bytes = g_bytes_new(icon.data(), icon.size());
    GdkPixbuf* pixbuf = gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8, 32, 32, 32 * 4);
    gtk_window_set_default_icon(pixbuf);
    g_object_unref(pixbuf);
    g_bytes_unref(bytes);
  }

  // Definitions without `create` are left for a later create_window. The first failure ends init,
  // and make_gtk_shell then drops the shell with the windows made so far.
  for (const auto& definition : context().windows)
    if (definition.create)
      if (auto created = create_window(definition); !created) return std::unexpected(created.error());
  return {};
}

// Answers one page request from the bundled assets. Each path has to finish the request, or the
// page would go on waiting for it.
void GtkShellImpl::serve_page(WebKitURISchemeRequest* request, gpointer self) {
  auto* shell = static_cast<GtkShellImpl*>(self);
  const AppContext& context = shell->context();
  auto served = serve_asset(*context.assets, context.content_security_policy, webkit_uri_scheme_request_get_path(request));
  if (!served) {
    GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, served.error().c_str());
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
    return;
  }
  // The body moves to the heap and the GBytes becomes its owner, so the text is not copied and is
  // freed with the last reference, which may be long after this function returns.
  auto* body = new std::string(std::move(served->body));
  GBytes* bytes = g_bytes_new_with_free_func(body->data(), body->size(),
                                             [](gpointer text) { delete static_cast<std::string*>(text); }, body);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(bytes)));
  webkit_uri_scheme_response_set_content_type(response, served->mime_type.c_str());
  if (served->content_security_policy) {
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_append(headers, "Content-Security-Policy", served->content_security_policy->c_str());
    // The response takes ownership of the headers, so they are not freed here.
    webkit_uri_scheme_response_set_http_headers(response, headers);
  }
  webkit_uri_scheme_request_finish_with_response(request, response);
  // These drop only this function's references; WebKit keeps its own for as long as it reads the
  // stream.
  g_object_unref(response);
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

void GtkShellImpl::on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer self) {
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, "quillbeacon");
  auto version = parse_semantic_version(static_cast<GtkShellImpl*>(self)->context().version);
  // A version that does not parse leaves only the name set; automation still starts.
  if (version)
    webkit_application_info_set_version(info, static_cast<guint64>(version->major), static_cast<guint64>(version->minor),
                                        static_cast<guint64>(version->patch));
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  g_signal_connect(session, "create-web-view", G_CALLBACK(on_automation_view), self);
}

// Hands the automation session the view of the existing "main" window instead of creating one, or
// null when that window is closed.
WebKitWebView* GtkShellImpl::on_automation_view(WebKitAutomationSession*, gpointer self) {
  auto window = static_cast<GtkShellImpl*>(self)->find("main");
  return window ? window->view() : nullptr;
}

Monitors& GtkShellImpl::monitors() { return services_->monitors; }
// This and the accessors below return the same object under different interfaces. A service that
// gains an implementation needs its own member in Services and a change to its accessor alone.
Activation& GtkShellImpl::activation() { return services_->pending; }
Menus& GtkShellImpl::menus() { return services_->pending; }
Tray& GtkShellImpl::tray() { return services_->pending; }
GlobalShortcuts& GtkShellImpl::global_shortcuts() { return services_->pending; }
Clipboard& GtkShellImpl::clipboard() { return services_->pending; }
Opener& GtkShellImpl::opener() { return services_->pending; }
Dialogs& GtkShellImpl::dialogs() { return services_->pending; }
Autostart& GtkShellImpl::autostart() { return services_->pending; }
Updater& GtkShellImpl::updater() { return services_->pending; }

Status GtkShellImpl::register_service(Service) { return {}; }
void GtkShellImpl::on_second_instance(std::function<void(std::vector<std::string>)>) {}

// Returns a shared pointer, so the window stays alive for the caller even if another thread
// removes it from the map right afterwards.
std::shared_ptr<GtkWebWindow> GtkShellImpl::find(const std::string& label) {
  std::lock_guard lock(windows_mutex_);
  auto it = windows_.find(label);
  return it == windows_.end() ? nullptr : it->second;
}

std::shared_ptr<Window> GtkShellImpl::window(const std::string& label) { return find(label); }

std::vector<std::string> GtkShellImpl::window_labels() {
  std::lock_guard lock(windows_mutex_);
  // A copy in label order; windows may come and go once the lock is released.
  std::vector<std::string> labels;
  for (const auto& [label, window] : windows_) labels.push_back(label);
  return labels;
}

Result<std::shared_ptr<Window>> GtkShellImpl::create_window(const WindowOptions& options) {
  // A placeholder; both ways through the task replace it.
  Result<std::shared_ptr<Window>> result = std::unexpected(std::string());
  main_.run_and_wait([&] {
    // The lock is not held from this test to the insertion, but both run in one task on the main
    // thread, so two callers cannot both find the same label free.
    if (find(options.label)) {
      result = std::unexpected("a window with the label " + options.label + " already exists");
      return;
    }
    auto window = std::make_shared<GtkWebWindow>(*this, options);
    {
      std::lock_guard lock(windows_mutex_);
      // Entered before create, so anything that looks the window up by label during its creation
      // finds it.
      windows_[options.label] = window;
    }
    window->create();
    result = window;
  });
  return result;
}

void GtkShellImpl::forget(const std::string& label) {
  // Keeps the window alive past the erase, since this may be called from one of its own signal
  // handlers. The empty task posted at the end holds another reference, which the loop drops
  // later.
  std::shared_ptr<GtkWebWindow> gone;
  {
    std::lock_guard lock(windows_mutex_);
    auto it = windows_.find(label);
    // A second call for the same label ends here.
    if (it == windows_.end()) return;
    gone = it->second;
    windows_.erase(it);
  }
  // Called with the mutex released, because the bridge's callback looks windows up through find.
  bridge_.forget_window(label);
  // Released after the current signal handler has returned.
  main_.post([gone] {});
}

void GtkShellImpl::set_command_dispatcher(std::shared_ptr<CommandDispatcher> dispatcher) {
  bridge_.set_dispatcher(std::move(dispatcher));
}

int GtkShellImpl::run(std::function<void()> ready) {
  // Posted rather than called, so it runs once the loop is turning.
  if (ready) main_.post(std::move(ready));
  // If an exit has already been carried out, its quit is past and nothing would end a loop entered
  // now.
  if (!exit_code_) gtk_main();
  return exit_code_.value_or(0);
}

void GtkShellImpl::exit(int code) {
  // Posting allows a call from any thread and keeps exit_code_ to the main thread. The caller gets
  // control back before the loop has ended.
  main_.post([this, code] {
    // The first code wins: exit(3) followed by exit(0) returns 3 from run.
    if (exit_code_) return;
    exit_code_ = code;
    // GTK treats quitting without a running loop as an error.
    if (gtk_main_level() > 0) gtk_main_quit();
  });
}

Status GtkShellImpl::relaunch() { return std::unexpected("the process service is not available"); }

void GtkShellImpl::emit_all(std::string_view event, const Json& payload) {
  bridge_.emit(std::string(event), std::nullopt, payload);
}

Result<std::unique_ptr<Shell>> make_gtk_shell(AppContext context, GtkShellOptions options) {
  auto shell = std::make_unique<GtkShellImpl>(std::move(context), std::move(options));
  // On failure the half-built shell is destroyed here, and its destructor releases what init had
  // created.
  if (auto started = shell->init(); !started) return std::unexpected(started.error());
  return std::unique_ptr<Shell>(std::move(shell));
}

}  // namespace qb::platform

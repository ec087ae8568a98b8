/*
 * Runs the application on GTK and WebKitGTK under X11. `make_gtk_shell` builds the shell and calls
 * `init`, which opens the display, sets up the web context, creates the configured windows and
 * then the desktop services; `run` blocks in the GTK main loop until `exit` has recorded a code.
 * Calls from other threads reach GTK through `GtkMainThread`, which queues them as idle sources.
 * The windows sit in a map by label, guarded by `windows_mutex_` and handed out as shared
 * pointers, so one stays alive while a caller uses it. The service accessors dereference
 * `services_`, so they need an `init` that succeeded.
 */
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <future>

#include "common/diagnostics.h"
#include "common/os_error.h"
#include "linux/xdg_autostart.h"
#include "shell/gtk/acceleration.h"
#include "shell/gtk/gtk_internal.h"
#include "shell/gtk/gtk_services.h"

namespace qb::shell::gtk {
namespace {

using Json = nlohmann::ordered_json;

gboolean run_task(gpointer data) {
  (*static_cast<std::function<void()>*>(data))();
  // One run per source: GLib then removes it and calls `delete_task`, which frees the function.
  return G_SOURCE_REMOVE;
}

void delete_task(gpointer data) { delete static_cast<std::function<void()>*>(data); }

// Resources sit beside the installed program: <prefix>/bin/quillbeacon and
// <prefix>/share/quillbeacon.
std::filesystem::path installed_resources() {
  // For a program at /usr/bin/quillbeacon the two parent steps give /usr, and so
  // /usr/share/quillbeacon. A link that cannot be read gives an empty path.
  std::error_code error;
  const auto exe = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) return {};
  return exe.parent_path().parent_path() / "share" / "quillbeacon";
}

// An unset, empty or relative XDG_DATA_HOME is ignored, as the XDG rules ask: "data" falls back to
// $HOME/.local/share, "/srv/data" is taken as it is. Without HOME the base is /tmp.
std::filesystem::path data_home() {
  if (const char* data = std::getenv("XDG_DATA_HOME"); data && *data && std::filesystem::path(data).is_absolute())
    return data;
  const char* home = std::getenv("HOME");
  return std::filesystem::path(home ? home : "/tmp") / ".local" / "share";
}

// Follows the same rules as `data_home`, with $HOME/.cache as the fallback.
std::filesystem::path cache_home() {
  if (const char* cache = std::getenv("XDG_CACHE_HOME"); cache && *cache && std::filesystem::path(cache).is_absolute())
    return cache;
  const char* home = std::getenv("HOME");
  return std::filesystem::path(home ? home : "/tmp") / ".cache";
}

// GDK measures in logical pixels, the shell's geometry in physical ones, so each position and size
// is multiplied by the monitor's whole-number scale. At scale 2 a 1920x1080 monitor at x = 1920
// becomes 3840x2160 at x = 3840.
geometry::Monitor monitor_of(GdkMonitor* monitor) {
  GdkRectangle geometry, work_area;
  gdk_monitor_get_geometry(monitor, &geometry);
  gdk_monitor_get_workarea(monitor, &work_area);
  const int scale = gdk_monitor_get_scale_factor(monitor);
  geometry::Monitor out;
  // GDK on X11 reports the RandR output name ("DP-1") as the model.
  if (const char* model = gdk_monitor_get_model(monitor); model && *model) out.name = model;
  out.position = {geometry.x * scale, geometry.y * scale};
  out.size = {static_cast<uint32_t>(geometry.width * scale), static_cast<uint32_t>(geometry.height * scale)};
  // The work area leaves out panels and docks; it needs the same scaling, or it would not lie
  // within the monitor's rectangle.
  out.work_area = {{work_area.x * scale, work_area.y * scale},
                   {static_cast<uint32_t>(work_area.width * scale), static_cast<uint32_t>(work_area.height * scale)}};
  out.scale_factor = scale;
  return out;
}

// Each query does its GDK calls inside `run_and_wait` and fills a local result that the lambda
// captures by reference, which works because the caller does not go on until the lambda has ended.
class GtkMonitors : public Monitors {
 public:
  explicit GtkMonitors(MainThread& main) : main_(main) {}

  common::Result<geometry::PhysicalPosition> cursor_position() override {
    // The error stands unless a pointer is found; a missing display, seat or pointer all end in
    // it.
    common::Result<geometry::PhysicalPosition> result = std::unexpected("no pointer device");
    main_.run_and_wait([&] {
      GdkDisplay* display = gdk_display_get_default();
      GdkSeat* seat = display ? gdk_display_get_default_seat(display) : nullptr;
      GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
      if (!pointer) return;
      int x = 0, y = 0;
      gdk_device_get_position(pointer, nullptr, &x, &y);
      // The scale comes from the monitor under the pointer, looked up with the still unscaled
      // position: (100, 50) at scale 2 gives (200, 100).
      GdkMonitor* monitor = gdk_display_get_monitor_at_point(display, x, y);
      const int scale = monitor ? gdk_monitor_get_scale_factor(monitor) : 1;
      result = geometry::PhysicalPosition{x * scale, y * scale};
    });
    return result;
  }

  common::Result<std::optional<geometry::Monitor>> monitor_from_point(geometry::PhysicalPosition point) override {
    // A point outside every monitor is a success with an empty optional, not an error. The same
    // goes for a missing display.
    common::Result<std::optional<geometry::Monitor>> result = std::optional<geometry::Monitor>();
    main_.run_and_wait([&] {
      GdkDisplay* display = gdk_display_get_default();
      for (int i = 0; display && i < gdk_display_get_n_monitors(display); ++i) {
        // `point` is physical, so it is compared with the converted monitor and not with GDK's
        // logical rectangle.
        const geometry::Monitor monitor = monitor_of(gdk_display_get_monitor(display, i));
        if (monitor.contains(point)) {
          result = std::optional(monitor);
          return;
        }
      }
    });
    return result;
  }

  common::Result<std::vector<geometry::Monitor>> available_monitors() override {
    std::vector<geometry::Monitor> monitors;
    main_.run_and_wait([&] {
      GdkDisplay* display = gdk_display_get_default();
      for (int i = 0; display && i < gdk_display_get_n_monitors(display); ++i)
        monitors.push_back(monitor_of(gdk_display_get_monitor(display, i)));
    });
    return monitors;
  }

  common::Result<std::optional<geometry::Monitor>> primary_monitor() override {
    std::optional<geometry::Monitor> primary;
    main_.run_and_wait([&] {
      GdkDisplay* display = gdk_display_get_default();
      GdkMonitor* monitor = display ? gdk_display_get_primary_monitor(display) : nullptr;
      // X11 may have no primary output set; the first monitor then stands in, and the result is
      // empty only without any monitor.
      if (!monitor && display && gdk_display_get_n_monitors(display) > 0) monitor = gdk_display_get_monitor(display, 0);
      if (monitor) primary = monitor_of(monitor);
    });
    return primary;
  }

 private:
  MainThread& main_;
};

}  // namespace

// The task moves to the heap and belongs to the idle source. Default priority, rather than the
// lower one idle sources usually get, keeps tasks from waiting behind redraws; tasks of equal
// priority run in the order they were posted.
void GtkMainThread::post(std::function<void()> task) {
  g_idle_add_full(G_PRIORITY_DEFAULT, run_task, new std::function<void()>(std::move(task)), delete_task);
}

void GtkMainThread::run_and_wait(std::function<void()> task) {
  // On the main thread the task must run in place: posted, it would wait for a loop that this very
  // call is blocking.
  if (is_main_thread()) {
    task();
    return;
  }
  std::promise<void> finished;
  auto done = finished.get_future();
  // Capturing by reference is sound because this frame stays until `done.wait()` returns. From
  // another thread the call therefore lasts until the main loop gets to the task, so a caller must
  // not hold a lock that a main-thread task needs.
  post([&] {
    task();
    finished.set_value();
  });
  done.wait();
}

namespace {

// Gives an empty path when the link cannot be read; `relaunch` turns that into an error.
std::filesystem::path running_program() {
  std::error_code error;
  return std::filesystem::read_symlink("/proc/self/exe", error);
}

// Launch at login is the XDG autostart entry.
class GtkAutostart : public Autostart {
 public:
  explicit GtkAutostart(linux::XdgAutostart entry) : entry_(std::move(entry)) {}
  common::Result<bool> is_enabled() override { return entry_.is_enabled(); }
  common::Status enable() override { return entry_.enable(); }
  common::Status disable() override { return entry_.disable(); }

 private:
  linux::XdgAutostart entry_;
};

// The login item shows the program as its menu entry does: the installed
// icon goes by the identifier.
linux::LoginItemText login_item_text(const app_context::AppContext& context) {
  return {context.product_name, "Find a prompt and copy it, from wherever you are", context.identifier};
}

// The folder `GtkTray` writes its icon to, such as /run/user/1000/<identifier>/tray; without a
// runtime directory it lies under the system's temporary one.
std::filesystem::path tray_icon_folder(const std::string& identifier) {
  auto runtime = linux::xdg_runtime_dir();
  return (runtime ? *runtime : std::filesystem::temp_directory_path()) / identifier / "tray";
}

}  // namespace

// Made once GTK runs (keybinder needs the display).
struct GtkShellImpl::Services {
  // Members are built in the order they are declared below, whatever the order here, and destroyed
  // in reverse.
  Services(GtkShellImpl& shell, MainThread& main)
      : monitors(main),
        activation(main, windows(shell)),
        menus(main),
        tray(main, tray_icon_folder(shell.context().identifier)),
        shortcuts(main, shell.summon_timing()),
        clipboard(main),
        dialogs(main, windows(shell)),
        autostart(linux::XdgAutostart(shell.context().identifier, login_item_text(shell.context()), shell.program_)),
        updater(shell.options_.make_updater(main)) {}

  // The lookup keeps a reference to the shell, so it must not outlive it. The pointer it returns
  // owns nothing: the shared pointer ends with the call, so the result is for immediate use on the
  // main thread.
  static GtkWindowLookup windows(GtkShellImpl& shell) {
    return [&shell](const std::string& label) -> GtkWindow* {
      auto window = shell.find(label);
      return window ? window->gtk_window() : nullptr;
    };
  }

  GtkMonitors monitors;
  GtkActivation activation;
  GtkMenus menus;
  GtkTray tray;
  GtkGlobalShortcuts shortcuts;
  GtkClipboardService clipboard;
  GtkOpener opener;
  GtkDialogs dialogs;
  GtkAutostart autostart;
  std::unique_ptr<Updater> updater;
};

GtkShellImpl::GtkShellImpl(app_context::AppContext context, GtkShellOptions options)
    : context_(std::move(context)),
      options_(std::move(options)),
      program_(running_program()),
      paths_(context_.identifier, installed_resources()),
      bridge_(*this, context_, main_, [this](const std::string& label, const std::string& script) {
        // A script for a window that has gone is dropped; a window that is found stays alive
        // through the call.
        if (auto window = find(label)) window->run_script(script);
      }),
      summon_timing_(summon_timing_report(std::getenv("QB_SUMMON_TIMING"))) {}

// The map is emptied under the lock but the windows are released outside it, so teardown that
// comes back to `find` or `forget` does not meet a held lock and finds no entry. The services go
// next and the web context last. Also runs after an `init` that failed halfway, hence the null
// check.
GtkShellImpl::~GtkShellImpl() {
  std::map<std::string, std::shared_ptr<GtkWebWindow>> windows;
  {
    std::lock_guard lock(windows_mutex_);
    windows.swap(windows_);
  }
  windows.clear();
  services_.reset();
  if (web_context_) g_object_unref(web_context_);
}

common::Status GtkShellImpl::init() {
  // Has to come before GTK opens the display, since the backend is chosen then. The services rely
  // on X11 calls.
  gdk_set_allowed_backends("x11");
  if (!gtk_init_check(nullptr, nullptr)) return std::unexpected("cannot open the X display");
  // Decided before any web view exists: its GL probe comes before WebKit's own GL.
  program_draws_without_acceleration();

  const auto data_dir = data_home() / context().identifier / "webdata";
  const auto cache_dir = cache_home() / context().identifier / "webcache";
  WebKitWebsiteDataManager* data = webkit_website_data_manager_new(
      "base-data-directory", data_dir.c_str(), "base-cache-directory", cache_dir.c_str(), nullptr);
  web_context_ = WEBKIT_WEB_CONTEXT(g_object_new(WEBKIT_TYPE_WEB_CONTEXT, "website-data-manager", data, nullptr));
  // The web context holds its own reference to the data manager.
  g_object_unref(data);
  // Set before the first window is created, as WebKit needs it before it starts a web process.
  webkit_web_context_set_sandbox_enabled(web_context_, TRUE);
  webkit_web_context_register_uri_scheme(web_context_, std::string(kAppScheme).c_str(), serve_page, this, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(web_context_);
  // As a secure scheme, the pages may use web features that browsers keep for secure origins; the
  // CORS entry lets requests to the scheme take part in cross-origin checks.
  webkit_security_manager_register_uri_scheme_as_secure(security, std::string(kAppScheme).c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, std::string(kAppScheme).c_str());
  if (options_.automation) {
    webkit_web_context_set_automation_allowed(web_context_, TRUE);
    g_signal_connect(web_context_, "automation-started", G_CALLBACK(on_automation_started), this);
  }

  const auto& icon = context().default_window_icon;
  // The icon is raw RGBA, 32 by 32 pixels at 4 bytes each, so 4096 bytes in rows of 128. Data of
  // another length is skipped, since the pixbuf would be built with the wrong layout.
  if (icon.size() == 32 * 32 * 4) {
    GBytes* bytes = g_bytes_new(icon.data(), icon.size());
    GdkPixbuf* pixbuf = gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8, 32, 32, 32 * 4);
    gtk_window_set_default_icon(pixbuf);
    g_object_unref(pixbuf);
    g_bytes_unref(bytes);
  }

  for (const auto& definition : context().windows)
    if (definition.create)
      if (auto created = create_window(definition); !created) return std::unexpected(created.error());
  // Made once the pages are loading: their web process starts without
  // waiting for the shortcut, tray and menu services.
  services_ = std::make_unique<Services>(*this, main_);
  // `create_window` attaches the menu accelerators itself only once `services_` exists; the
  // windows created above came too early for that and are attached here.
  std::lock_guard lock(windows_mutex_);
  for (const auto& [label, window] : windows_) services_->menus.attach(window->gtk_window());
  return {};
}

// Answers a page's request for the application's scheme from the bundled assets. An asset that is
// not served ends the request with a not-found error instead of a response.
void GtkShellImpl::serve_page(WebKitURISchemeRequest* request, gpointer self) {
  auto* shell = static_cast<GtkShellImpl*>(self);
  const app_context::AppContext& context = shell->context();
  auto served = serve_asset(*context.assets, context.content_security_policy, webkit_uri_scheme_request_get_path(request));
  if (!served) {
    GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, served.error().c_str());
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
    return;
  }
  // The body is moved to the heap and the bytes point into it without a copy; the free function
  // deletes the string when the last reference to the bytes goes, which may be after this function
  // returns. The pointer is taken after the move, because moving a short string changes its
  // address.
  auto* body = new std::string(std::move(served->body));
  GBytes* bytes = g_bytes_new_with_free_func(body->data(), body->size(),
                                             [](gpointer text) { delete static_cast<std::string*>(text); }, body);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(bytes)));
  webkit_uri_scheme_response_set_content_type(response, served->mime_type.c_str());
  if (served->content_security_policy) {
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_append(headers, "Content-Security-Policy", served->content_security_policy->c_str());
    // The response takes over the headers, so they are not released here, unlike the objects
    // below.
    webkit_uri_scheme_response_set_http_headers(response, headers);
  }
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

void GtkShellImpl::on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer self) {
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, "quillbeacon");
  auto version = app_context::parse_semantic_version(static_cast<GtkShellImpl*>(self)->context().version);
  // A version that does not parse is left out; the session still gets its name.
  if (version)
    webkit_application_info_set_version(info, static_cast<guint64>(version->major), static_cast<guint64>(version->minor),
                                        static_cast<guint64>(version->patch));
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  g_signal_connect(session, "create-web-view", G_CALLBACK(on_automation_view), self);
}

// Hands the automation client the existing view of the window "main" instead of a new one, or null
// when that window is not there.
WebKitWebView* GtkShellImpl::on_automation_view(WebKitAutomationSession*, gpointer self) {
  auto window = static_cast<GtkShellImpl*>(self)->find("main");
  return window ? window->view() : nullptr;
}

Monitors& GtkShellImpl::monitors() { return services_->monitors; }
Activation& GtkShellImpl::activation() { return services_->activation; }
Menus& GtkShellImpl::menus() { return services_->menus; }
Tray& GtkShellImpl::tray() { return services_->tray; }
GlobalShortcuts& GtkShellImpl::global_shortcuts() { return services_->shortcuts; }
Clipboard& GtkShellImpl::clipboard() { return services_->clipboard; }
Opener& GtkShellImpl::opener() { return services_->opener; }
Dialogs& GtkShellImpl::dialogs() { return services_->dialogs; }
Autostart& GtkShellImpl::autostart() { return services_->autostart; }
Updater& GtkShellImpl::updater() { return *services_->updater; }

// The services work from the start.
common::Status GtkShellImpl::register_service(Service) { return {}; }

std::shared_ptr<GtkWebWindow> GtkShellImpl::find(const std::string& label) {
  std::lock_guard lock(windows_mutex_);
  auto it = windows_.find(label);
  return it == windows_.end() ? nullptr : it->second;
}

std::shared_ptr<Window> GtkShellImpl::window(const std::string& label) { return find(label); }

std::vector<std::string> GtkShellImpl::window_labels() {
  std::lock_guard lock(windows_mutex_);
  std::vector<std::string> labels;
  for (const auto& [label, window] : windows_) labels.push_back(label);
  return labels;
}

common::Result<std::shared_ptr<Window>> GtkShellImpl::create_window(const app_context::WindowOptions& options) {
  // A placeholder that is always replaced: the lambda sets either the duplicate-label error or the
  // window.
  common::Result<std::shared_ptr<Window>> result = std::unexpected(std::string());
  main_.run_and_wait([&] {
    // Check and insertion both run on the main thread in one task, so two callers with the same
    // label cannot both pass.
    if (find(options.label)) {
      result = std::unexpected("a window with the label " + options.label + " already exists");
      return;
    }
    auto window = std::make_shared<GtkWebWindow>(*this, options);
    {
      std::lock_guard lock(windows_mutex_);
      // Entered in the map before `create` runs, so a lookup by label during creation finds the
      // window. The lock covers just this write, because `find` takes it too.
      windows_[options.label] = window;
    }
    window->create();
    if (services_) services_->menus.attach(window->gtk_window());
    result = window;
  });
  return result;
}

// Drops a window from the map and the bridge. A label that is already gone changes nothing, so a
// second call is harmless.
void GtkShellImpl::forget(const std::string& label) {
  std::shared_ptr<GtkWebWindow> gone;
  {
    std::lock_guard lock(windows_mutex_);
    auto it = windows_.find(label);
    if (it == windows_.end()) return;
    gone = it->second;
    windows_.erase(it);
  }
  bridge_.forget_window(label);
  // Released after the current signal handler has returned.
  main_.post([gone] {});
}

void GtkShellImpl::focus_a_shown_window() {
  // The windows are copied so that the GTK calls below run without the lock. The map is sorted by
  // label, so the first visible window in that order gets the focus.
  std::vector<std::shared_ptr<GtkWebWindow>> windows;
  {
    std::lock_guard lock(windows_mutex_);
    for (const auto& [label, window] : windows_) windows.push_back(window);
  }
  for (const auto& window : windows)
    if (GtkWindow* gtk = window->gtk_window(); gtk && gtk_widget_get_visible(GTK_WIDGET(gtk)))
      return bring_to_front(gtk);
}

void GtkShellImpl::set_command_dispatcher(std::shared_ptr<CommandDispatcher> dispatcher) {
  bridge_.set_dispatcher(std::move(dispatcher));
}

int GtkShellImpl::run(std::function<void()> ready) {
  if (ready) main_.post(std::move(ready));
  // With an exit code already recorded the loop is not entered, as nothing would be left to quit
  // it.
  if (!exit_code_) gtk_main();
  return exit_code_.value_or(0);
}

void GtkShellImpl::exit(int code) {
  main_.post([this, code] {
    // The first code wins: after exit(3) and then exit(0), `run` returns 3. Since the work is
    // posted, the call itself returns before the loop ends.
    if (exit_code_) return;
    exit_code_ = code;
    if (gtk_main_level() > 0) gtk_main_quit();
  });
}

common::Status GtkShellImpl::relaunch() {
  // Not /proc/self/exe: once an update has replaced the program, that link
  // names the deleted file this process still runs.
  const std::filesystem::path& program = program_;
  if (program.empty()) return std::unexpected("Cannot find the running program");
  std::vector<std::string> arguments{program.string()};
  arguments.insert(arguments.end(), options_.args.begin(), options_.args.end());
  std::vector<char*> argv;
  // These pointers lead into the strings of `arguments`, which must not change from here on.
  // `execv` needs the null pointer that follows as the end of the list.
  for (auto& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);
  // A successful `execv` replaces the process without running destructors or flushing stdio, so
  // buffered output would be lost. The return below is reached only when it fails.
  std::fflush(nullptr);
  ::execv(program.c_str(), argv.data());
  return std::unexpected("Cannot start the program again: " + common::os_error_text(errno));
}

void GtkShellImpl::emit_all(std::string_view event, const Json& payload) {
  bridge_.emit(std::string(event), std::nullopt, payload);
}

common::Result<std::unique_ptr<Shell>> make_gtk_shell(app_context::AppContext context, GtkShellOptions options) {
  auto shell = std::make_unique<GtkShellImpl>(std::move(context), std::move(options));
  // On failure the half-started shell is destroyed here, and the caller gets just the error text.
  if (auto started = shell->init(); !started) return std::unexpected(started.error());
  return std::unique_ptr<Shell>(std::move(shell));
}

}  // namespace qb::shell::gtk

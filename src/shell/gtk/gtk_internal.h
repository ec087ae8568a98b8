// The GTK shell's classes, shared by its two source files.
#pragma once


#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "linux/xdg_paths.h"
#include "shell/bridge/page_bridge.h"
#include "shell/gtk/gtk_shell.h"
#include "shell/gtk/summon_timing.h"
#include "shell/gtk/window_manager_focus.h"

namespace qb::shell::gtk {

class GtkMainThread : public MainThread {
 public:
  GtkMainThread() : owner_(std::this_thread::get_id()) {}
  void post(std::function<void()> task) override;
  void run_and_wait(std::function<void()> task) override;
  bool is_main_thread() const override { return std::this_thread::get_id() == owner_; }

 private:
  std::thread::id owner_;
};

class GtkShellImpl;

class GtkWebWindow : public Window {
 public:
  // Main thread only; `create` makes the widgets.
  GtkWebWindow(GtkShellImpl& shell, app_context::WindowOptions options);
  ~GtkWebWindow() override;
  void create();

  const std::string& label() const override { return options_.label; }
  const app_context::WindowOptions& options() const override { return options_; }
  common::Status show() override;
  common::Status hide() override;
  common::Status set_focus() override;
  common::Status minimize() override;
  common::Status toggle_maximize() override;
  common::Status close() override;
  common::Status destroy() override;
  common::Result<bool> is_visible() override;
  common::Result<bool> is_focused() override;
  common::Result<bool> is_maximized() override;
  common::Result<bool> is_minimized() override;
  common::Result<bool> is_see_through() override;
  std::uint64_t times_shown() const override;
  common::Result<geometry::PhysicalSize> inner_size() override;
  common::Result<geometry::PhysicalSize> outer_size() override;
  common::Result<geometry::PhysicalPosition> inner_position() override;
  common::Result<geometry::PhysicalPosition> outer_position() override;
  common::Status set_size(geometry::PhysicalSize size) override;
  common::Status set_position(geometry::PhysicalPosition position) override;
  common::Result<double> scale_factor() override;
  common::Result<std::optional<geometry::Monitor>> current_monitor() override;
  common::Status start_dragging() override;
  common::Status start_resize_dragging(ResizeDirection direction) override;
  void on_event(WindowEventHandler handler) override;

  WebKitWebView* view() const { return view_; }
  GtkWindow* gtk_window() const { return window_ ? GTK_WINDOW(window_) : nullptr; }
  // Main thread: the window manager's or the page's close request.
  void request_close();
  void run_script(const std::string& script);

 private:
  template <class T, class F>
  common::Result<T> on_main(F read);
  common::Status on_main_status(const std::function<void()>& change);
  void fire(const WindowEvent& event);
  void destroy_now();
  void destroy_widgets();
  // Main thread: whether the window manager names this window its active one.
  bool is_window_managers_active_window();
  // Main thread: shows the window, counting it when it was hidden.
  void show_counted();
  int scale() const;
  // A transparent window is see-through only while a compositing manager
  // runs; a hidden one follows it being started or stopped (its X window is
  // made again with the other visual), a shown one once it is hidden.
  void follow_compositing();
  void set_see_through(bool see_through);
  static void on_composited_changed(GdkScreen*, gpointer self);

  static gboolean on_configure(GtkWidget*, GdkEventConfigure* event, gpointer self);
  static gboolean on_delete(GtkWidget*, GdkEvent*, gpointer self);
  // The focus as the window manager gives it (see window_manager_focus.h),
  // followed through X's own notifications of the window's X window.
  static void on_realize(GtkWidget*, gpointer self);
  static void on_unrealize(GtkWidget*, gpointer self);
  static GdkFilterReturn on_x_event(GdkXEvent* event, GdkEvent*, gpointer self);
  void follow_focus(const FocusNotify& notify);
  static gboolean on_map(GtkWidget*, GdkEvent*, gpointer self);
  static gboolean on_unmap(GtkWidget*, GdkEvent*, gpointer self);
  // The summon that the launcher window's events end; null for other windows.
  SummonTiming* summon_timing();
  static gboolean on_button_press(GtkWidget*, GdkEventButton* event, gpointer self);
  static gboolean on_message(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply,
                             gpointer self);
  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                   gpointer self);
  static void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer self);
  static void on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason, gpointer self);
  static void on_view_close(WebKitWebView*, gpointer self);

  GtkShellImpl& shell_;
  app_context::WindowOptions options_;
  GtkWidget* window_ = nullptr;
  WebKitWebView* view_ = nullptr;
  std::vector<WindowEventHandler> handlers_;
  std::optional<geometry::PhysicalPosition> last_position_;
  std::optional<geometry::PhysicalSize> last_size_;
  bool focused_ = false;
  std::atomic<std::uint64_t> times_shown_ = 0;
  bool see_through_ = false;
  gulong composited_changed_ = 0;
  // The last press in the page, which a drag the page asks for continues.
  guint press_button_ = 1;
  gint press_x_ = 0, press_y_ = 0;
  guint32 press_time_ = GDK_CURRENT_TIME;
};

class GtkShellImpl : public Shell {
 public:
  GtkShellImpl(app_context::AppContext context, GtkShellOptions options);
  ~GtkShellImpl() override;
  common::Status init();

  const app_context::AppContext& context() const { return context_; }

  MainThread& main_thread() override { return main_; }
  const paths::PathResolver& paths() const override { return paths_; }
  Monitors& monitors() override;
  Activation& activation() override;
  Menus& menus() override;
  Tray& tray() override;
  GlobalShortcuts& global_shortcuts() override;
  Clipboard& clipboard() override;
  Opener& opener() override;
  Dialogs& dialogs() override;
  Autostart& autostart() override;
  Updater& updater() override;
  common::Status register_service(Service service) override;
  std::shared_ptr<Window> window(const std::string& label) override;
  std::vector<std::string> window_labels() override;
  common::Result<std::shared_ptr<Window>> create_window(const app_context::WindowOptions& options) override;
  void set_command_dispatcher(std::shared_ptr<CommandDispatcher> dispatcher) override;
  int run(std::function<void()> ready) override;
  void exit(int code) override;
  common::Status relaunch() override;
  void emit_all(std::string_view event, const nlohmann::ordered_json& payload) override;

  // For the windows (main thread).
  WebKitWebContext* web_context() const { return web_context_; }
  shell::bridge::PageBridge& bridge() { return bridge_; }
  bool automation() const { return options_.automation; }
  // The summon of the `main` window by the global shortcut.
  SummonTiming& summon_timing() { return summon_timing_; }
  void forget(const std::string& label);
  std::shared_ptr<GtkWebWindow> find(const std::string& label);
  // Gives the focus to a shown window of the program, if there is one.
  void focus_a_shown_window();

 private:
  struct Services;
  static void serve_page(WebKitURISchemeRequest* request, gpointer self);
  static void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer self);
  static WebKitWebView* on_automation_view(WebKitAutomationSession*, gpointer self);

  const app_context::AppContext context_;
  GtkShellOptions options_;
  // The program's path as it was at start-up, which an update keeps.
  const std::filesystem::path program_;
  GtkMainThread main_;
  linux::XdgPathResolver paths_;
  shell::bridge::PageBridge bridge_;
  SummonTiming summon_timing_;
  WebKitWebContext* web_context_ = nullptr;
  std::mutex windows_mutex_;
  std::map<std::string, std::shared_ptr<GtkWebWindow>> windows_;
  std::unique_ptr<Services> services_;
  std::optional<int> exit_code_;
};

}  // namespace qb::shell::gtk

#include "shell/headless/headless_shell.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <future>
#include <thread>

#include "linux/xdg_paths.h"
#include "shell/bridge/page_bridge.h"

namespace qb::shell::headless {
namespace {

using Json = nlohmann::ordered_json;

class HeadlessMainThread : public MainThread {
 public:
  HeadlessMainThread() : thread_([this] { loop(); }) {}
  ~HeadlessMainThread() override { stop(); }

  // Runs what is queued, then ends the thread; later posts are dropped.
  void stop() {
    {
      std::lock_guard lock(mutex_);
      if (stopping_) return;
      stopping_ = true;
    }
    wake_.notify_all();
    thread_.join();
  }

  void post(std::function<void()> task) override { queue(std::move(task)); }

  void run_and_wait(std::function<void()> task) override {
    if (is_main_thread()) {
      task();
      return;
    }
    std::promise<void> finished;
    auto done = finished.get_future();
    if (!queue([&] {
          task();
          finished.set_value();
        }))
      return;  // the shell is going away
    done.wait();
  }

  bool is_main_thread() const override { return std::this_thread::get_id() == thread_.get_id(); }

 private:
  bool queue(std::function<void()> task) {
    {
      std::lock_guard lock(mutex_);
      if (stopping_) return false;
      tasks_.push_back(std::move(task));
    }
    wake_.notify_one();
    return true;
  }

  void loop() {
    for (;;) {
      std::function<void()> task;
      {
        std::unique_lock lock(mutex_);
        wake_.wait(lock, [this] { return stopping_ || !tasks_.empty(); });
        if (tasks_.empty()) return;  // stopping, and nothing is left to run
        task = std::move(tasks_.front());
        tasks_.pop_front();
      }
      task();
    }
  }

  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> tasks_;
  bool stopping_ = false;
  std::thread thread_;
};

struct Failure {
  std::string text;
  int times;
};


}  // namespace

class HeadlessWindow;

struct HeadlessShell::State {
  explicit State(HeadlessShell& shell)
      : bridge(shell, shell.context(), main, [this](const std::string& label, const std::string& js) {
          std::lock_guard lock(mutex);
          scripts[label].push_back(js);
        }) {}

  // Logs `operation` with its detail and answers an injected failure.
  common::Status check(const std::string& operation, const std::string& detail = "") {
    std::lock_guard lock(mutex);
    log.push_back(detail.empty() ? operation : operation + " " + detail);
    auto it = failures.find(operation);
    if (it == failures.end() || it->second.times == 0) return {};
    if (it->second.times > 0) --it->second.times;
    return std::unexpected(it->second.text);
  }

  std::optional<geometry::Monitor> monitor_at(geometry::PhysicalPosition point) {
    std::lock_guard lock(mutex);
    for (const auto& monitor : monitors)
      if (monitor.contains(point)) return monitor;
    return std::nullopt;
  }

  HeadlessMainThread main;
  mutable std::mutex mutex;
  std::vector<std::string> log;
  std::map<std::string, Failure> failures;

  std::map<std::string, std::shared_ptr<HeadlessWindow>> windows;
  std::map<std::string, std::vector<std::string>> scripts;
  std::vector<geometry::Monitor> monitors;
  geometry::PhysicalPosition cursor;
  std::optional<FrontmostApp> frontmost, activated;
  std::optional<std::filesystem::path> folder_answer;
  std::optional<UpdateInfo> update;
  std::string clipboard;
  bool autostart = false;
  Menu app_menu;
  std::optional<TrayIconSpec> tray;
  std::map<std::string, std::function<void(ShortcutState)>> shortcuts;
  std::vector<MenuHandler> menu_handlers, tray_menu_handlers;
  std::function<bool()> accelerators_held;
  std::vector<std::function<void(const TrayClick&)>> tray_click_handlers;
  std::optional<int> exit_code;
  std::condition_variable exited;

  shell::bridge::PageBridge bridge;  // last: it uses the members above
};

class HeadlessWindow : public Window {
 public:
  HeadlessWindow(HeadlessShell::State& state, app_context::WindowOptions options, double scale)
      : state_(state), options_(std::move(options)), size_(geometry::to_physical(options_.size, scale)) {
    visible_ = options_.visible;
    if (options_.position) position_ = geometry::to_physical(*options_.position, scale);
  }

  const std::string& label() const override { return options_.label; }
  const app_context::WindowOptions& options() const override { return options_; }

  common::Status show() override {
    return on_main("window.show", [&] { visible_ = true; });
  }
  common::Status hide() override {
    return on_main("window.hide", [&] {
      visible_ = false;
      if (focused_) set_focused(false);
    });
  }
  common::Status set_focus() override {
    return on_main("window.set_focus", [&] {
      visible_ = true;
      set_focused(true);
    });
  }
  common::Status minimize() override {
    return on_main("window.minimize", [&] { minimized_ = true; });
  }
  common::Status toggle_maximize() override {
    return on_main("window.toggle_maximize", [&] { maximized_ = !maximized_; });
  }
  common::Status close() override {
    return on_main("window.close", [&] { request_close(); });
  }
  common::Status destroy() override {
    return on_main("window.destroy", [&] { destroy_now(); });
  }

  common::Result<bool> is_visible() override { return query("window.is_visible", [&] { return visible_; }); }
  common::Result<bool> is_focused() override { return query("window.is_focused", [&] { return focused_; }); }
  common::Result<bool> is_maximized() override { return query("window.is_maximized", [&] { return maximized_; }); }
  common::Result<bool> is_minimized() override { return query("window.is_minimized", [&] { return minimized_; }); }
  common::Result<geometry::PhysicalSize> inner_size() override {
    return query("window.inner_size", [&] { return size_; });
  }
  common::Result<geometry::PhysicalSize> outer_size() override {
    return query("window.outer_size", [&] { return size_; });
  }
  common::Result<geometry::PhysicalPosition> inner_position() override {
    return query("window.inner_position", [&] { return position_; });
  }
  common::Result<geometry::PhysicalPosition> outer_position() override {
    return query("window.outer_position", [&] { return position_; });
  }
  common::Result<double> scale_factor() override { return query("window.scale_factor", [&] { return scale(); }); }
  common::Result<std::optional<geometry::Monitor>> current_monitor() override {
    return query("window.current_monitor", [&] { return monitor(); });
  }

  common::Status set_size(geometry::PhysicalSize size) override {
    return on_main("window.set_size", [&] {
      if (options_.min_size) {
        const geometry::PhysicalSize min = geometry::to_physical(*options_.min_size, scale());
        size.width = std::max(size.width, min.width);
        size.height = std::max(size.height, min.height);
      }
      size_ = size;
      fire(WindowResized{size_});
    }, std::to_string(size.width) + "x" + std::to_string(size.height));
  }
  common::Status set_position(geometry::PhysicalPosition position) override {
    return on_main("window.set_position", [&] { move_to(position); },
                   std::to_string(position.x) + "," + std::to_string(position.y));
  }
  common::Status start_dragging() override {
    return on_main("window.start_dragging", [] {});
  }
  common::Status start_resize_dragging(ResizeDirection) override {
    return on_main("window.start_resize_dragging", [] {});
  }

  void on_event(WindowEventHandler handler) override {
    state_.main.run_and_wait([&] { handlers_.push_back(std::move(handler)); });
  }

  // Main thread only, from here on.
  void move_to(geometry::PhysicalPosition position) {
    position_ = position;
    fire(WindowMoved{position_});
  }

  void set_focused(bool focused) {
    if (focused_ == focused) return;
    focused_ = focused;
    fire(WindowFocusChanged{focused});
    state_.bridge.emit(std::string(focused ? shell::bridge::kFocusEvent : shell::bridge::kBlurEvent), label(), nullptr);
  }

  void reload_page() {
    state_.bridge.forget_window(label());
    fire(WindowPageLoaded{});
  }

  void request_close() {
    bool prevented = false;
    fire(WindowCloseRequested{&prevented});
    if (prevented) return;
    if (state_.bridge.page_listens(label(), shell::bridge::kCloseRequestedEvent)) {
      state_.bridge.emit(std::string(shell::bridge::kCloseRequestedEvent), label(), nullptr);
      return;
    }
    destroy_now();
  }

  void destroy_now() {
    auto self = shared_from_state();
    {
      std::lock_guard lock(state_.mutex);
      state_.windows.erase(label());
    }
    state_.bridge.forget_window(label());
    fire(WindowDestroyed{});
  }

 private:
  std::shared_ptr<HeadlessWindow> shared_from_state() {
    std::lock_guard lock(state_.mutex);
    auto it = state_.windows.find(label());
    return it == state_.windows.end() ? nullptr : it->second;
  }

  double scale() {
    auto found = monitor();
    return found ? found->scale_factor : 1.0;
  }

  std::optional<geometry::Monitor> monitor() {
    return state_.monitor_at({position_.x + static_cast<int32_t>(size_.width / 2),
                              position_.y + static_cast<int32_t>(size_.height / 2)});
  }

  void fire(const WindowEvent& event) {
    for (const auto& handler : std::vector(handlers_)) handler(event);
  }

  common::Status on_main(const std::string& operation, const std::function<void()>& change,
                         const std::string& detail = "") {
    common::Status status;
    state_.main.run_and_wait([&] {
      status = state_.check(operation, detail.empty() ? label() : label() + " " + detail);
      if (status) change();
    });
    return status;
  }

  template <class F>
  auto query(const std::string& operation, F read) -> common::Result<decltype(read())> {
    common::Result<decltype(read())> result = std::unexpected(std::string());
    state_.main.run_and_wait([&] {
      if (auto status = state_.check(operation, label()); !status)
        result = std::unexpected(status.error());
      else
        result = read();
    });
    return result;
  }

  HeadlessShell::State& state_;
  app_context::WindowOptions options_;
  geometry::PhysicalSize size_;
  geometry::PhysicalPosition position_;
  bool visible_ = false, focused_ = false, minimized_ = false, maximized_ = false;
  std::vector<WindowEventHandler> handlers_;
};

namespace {

class HeadlessMonitors : public Monitors {
 public:
  explicit HeadlessMonitors(HeadlessShell::State& state) : state_(state) {}
  common::Result<geometry::PhysicalPosition> cursor_position() override {
    if (auto status = state_.check("monitors.cursor_position"); !status) return std::unexpected(status.error());
    std::lock_guard lock(state_.mutex);
    return state_.cursor;
  }
  common::Result<std::optional<geometry::Monitor>> monitor_from_point(geometry::PhysicalPosition point) override {
    if (auto status = state_.check("monitors.monitor_from_point"); !status) return std::unexpected(status.error());
    return state_.monitor_at(point);
  }
  common::Result<std::vector<geometry::Monitor>> available_monitors() override {
    if (auto status = state_.check("monitors.available_monitors"); !status) return std::unexpected(status.error());
    std::lock_guard lock(state_.mutex);
    return state_.monitors;
  }
  common::Result<std::optional<geometry::Monitor>> primary_monitor() override {
    if (auto status = state_.check("monitors.primary_monitor"); !status) return std::unexpected(status.error());
    std::lock_guard lock(state_.mutex);
    if (state_.monitors.empty()) return std::optional<geometry::Monitor>();
    return std::optional<geometry::Monitor>(state_.monitors.front());
  }

 private:
  HeadlessShell::State& state_;
};

class HeadlessActivation : public Activation {
 public:
  explicit HeadlessActivation(HeadlessShell::State& state) : state_(state) {}
  common::Status set_accessory_policy() override { return state_.check("activation.set_accessory_policy"); }
  common::Status set_dock_visible(bool visible) override {
    return state_.check("activation.set_dock_visible", visible ? "true" : "false");
  }
  common::Status activate_self() override { return state_.check("activation.activate_self"); }
  common::Result<std::optional<FrontmostApp>> frontmost_app() override {
    if (auto status = state_.check("activation.frontmost_app"); !status) return std::unexpected(status.error());
    std::lock_guard lock(state_.mutex);
    return state_.frontmost;
  }
  common::Status activate(const FrontmostApp& app) override {
    auto status = state_.check("activation.activate", std::to_string(app.window_id));
    if (status) {
      std::lock_guard lock(state_.mutex);
      state_.activated = app;
    }
    return status;
  }

 private:
  HeadlessShell::State& state_;
};

MenuItem* find_item(Menu& menu, const std::string& id) {
  for (auto& item : menu) {
    if (item.kind == MenuItem::Kind::Item && item.id == id) return &item;
    if (auto* child = find_item(item.children, id)) return child;
  }
  return nullptr;
}

class HeadlessMenus : public Menus {
 public:
  explicit HeadlessMenus(HeadlessShell::State& state) : state_(state) {}
  common::Status set_app_menu(Menu menu) override {
    auto status = state_.check("menu.set_app_menu");
    if (status) {
      std::lock_guard lock(state_.mutex);
      state_.app_menu = std::move(menu);
    }
    return status;
  }
  common::Status set_item_text(const std::string& item_id, const std::string& text) override {
    if (auto status = state_.check("menu.set_item_text", item_id + " " + text); !status) return status;
    std::lock_guard lock(state_.mutex);
    MenuItem* item = find_item(state_.app_menu, item_id);
    if (!item) return std::unexpected("no menu item " + item_id);
    item->text = text;
    return {};
  }
  void on_menu_event(MenuHandler handler) override {
    std::lock_guard lock(state_.mutex);
    state_.menu_handlers.push_back(std::move(handler));
  }
  void hold_accelerators_while(std::function<bool()> held) override {
    std::lock_guard lock(state_.mutex);
    state_.accelerators_held = std::move(held);
  }

 private:
  HeadlessShell::State& state_;
};

class HeadlessTray : public Tray {
 public:
  explicit HeadlessTray(HeadlessShell::State& state) : state_(state) {}
  common::Status create(TrayIconSpec tray_spec) override {
    auto status = state_.check("tray.create", tray_spec.id);
    if (status) {
      std::lock_guard lock(state_.mutex);
      state_.tray = std::move(tray_spec);
    }
    return status;
  }
  common::Status set_item_text(const std::string& item_id, const std::string& text) override {
    if (auto status = state_.check("tray.set_item_text", item_id + " " + text); !status) return status;
    std::lock_guard lock(state_.mutex);
    MenuItem* item = state_.tray ? find_item(state_.tray->menu, item_id) : nullptr;
    if (!item) return std::unexpected("no tray menu item " + item_id);
    item->text = text;
    return {};
  }
  void on_menu_event(MenuHandler handler) override {
    std::lock_guard lock(state_.mutex);
    state_.tray_menu_handlers.push_back(std::move(handler));
  }
  void on_click(std::function<void(const TrayClick&)> handler) override {
    std::lock_guard lock(state_.mutex);
    state_.tray_click_handlers.push_back(std::move(handler));
  }

 private:
  HeadlessShell::State& state_;
};

class HeadlessServices : public GlobalShortcuts,
                         public Clipboard,
                         public Opener,
                         public Dialogs,
                         public Autostart,
                         public Updater {
 public:
  explicit HeadlessServices(HeadlessShell::State& state) : state_(state) {}

  common::Status register_shortcut(const std::string& shortcut, std::function<void(ShortcutState)> handler) override {
    auto status = state_.check("shortcut.register", shortcut);
    if (status) {
      std::lock_guard lock(state_.mutex);
      state_.shortcuts[shortcut] = std::move(handler);
    }
    return status;
  }
  common::Status unregister_all() override {
    auto status = state_.check("shortcut.unregister_all");
    if (status) {
      std::lock_guard lock(state_.mutex);
      state_.shortcuts.clear();
    }
    return status;
  }

  common::Status write_text(const std::string& text) override {
    auto status = state_.check("clipboard.write_text", text);
    if (status) {
      std::lock_guard lock(state_.mutex);
      state_.clipboard = text;
    }
    return status;
  }

  common::Status open_url(const std::string& url) override { return state_.check("opener.open_url", url); }
  common::Status open_folder(const std::filesystem::path& folder) override {
    return state_.check("opener.open_folder", folder.string());
  }
  common::Status reveal(const std::filesystem::path& file) override {
    return state_.check("opener.reveal", file.string());
  }

  void choose_folder(const std::string& parent_label,
                     std::function<void(common::Result<std::optional<std::filesystem::path>>)> done) override {
    auto status = state_.check("dialog.choose_folder", parent_label);
    std::optional<std::filesystem::path> answer;
    {
      std::lock_guard lock(state_.mutex);
      answer = state_.folder_answer;
    }
    state_.main.post([status, answer, done = std::move(done)] {
      if (!status)
        done(std::unexpected(status.error()));
      else
        done(answer);
    });
  }

  common::Result<bool> is_enabled() override {
    if (auto status = state_.check("autostart.is_enabled"); !status) return std::unexpected(status.error());
    std::lock_guard lock(state_.mutex);
    return state_.autostart;
  }
  common::Status enable() override { return set_autostart(true); }
  common::Status disable() override { return set_autostart(false); }

  void check(std::function<void(common::Result<std::optional<UpdateInfo>>)> done) override {
    auto status = state_.check("updater.check");
    std::optional<UpdateInfo> update;
    {
      std::lock_guard lock(state_.mutex);
      update = state_.update;
    }
    state_.main.post([status, update, done = std::move(done)] {
      if (!status)
        done(std::unexpected(status.error()));
      else
        done(update);
    });
  }
  void download_and_install(std::function<void(const DownloadProgress&)> progress,
                            std::function<void(common::Status)> done) override {
    auto status = state_.check("updater.download_and_install");
    state_.main.post([status, progress = std::move(progress), done = std::move(done)] {
      if (status) {
        progress({DownloadProgress::Kind::Started, 0, 0});
        progress({DownloadProgress::Kind::Finished, std::nullopt, 0});
      }
      done(status);
    });
  }

 private:
  common::Status set_autostart(bool enabled) {
    auto status = state_.check(enabled ? "autostart.enable" : "autostart.disable");
    if (status) {
      std::lock_guard lock(state_.mutex);
      state_.autostart = enabled;
    }
    return status;
  }

  HeadlessShell::State& state_;
};

}  // namespace

struct HeadlessShell::Parts {
  Parts(State& state, const std::string& identifier)
      : paths(identifier, {}), monitors(state), activation(state), menus(state), tray(state), services(state) {}
  linux::XdgPathResolver paths;
  HeadlessMonitors monitors;
  HeadlessActivation activation;
  HeadlessMenus menus;
  HeadlessTray tray;
  HeadlessServices services;
};

HeadlessShell::HeadlessShell(app_context::AppContext context)
    : context_(std::move(context)), state_(std::make_unique<State>(*this)),
      parts_(std::make_unique<Parts>(*state_, context_.identifier)) {
  for (const auto& options : context_.windows)
    if (options.create) (void)create_window(options);
  clear_operations();
}

HeadlessShell::~HeadlessShell() { state_->main.stop(); }

void HeadlessShell::fail(const std::string& operation, const std::string& text, int times) {
  std::lock_guard lock(state_->mutex);
  state_->failures[operation] = Failure{text, times};
}

void HeadlessShell::clear_failures() {
  std::lock_guard lock(state_->mutex);
  state_->failures.clear();
}

std::vector<std::string> HeadlessShell::operations() const {
  std::lock_guard lock(state_->mutex);
  return state_->log;
}

void HeadlessShell::clear_operations() {
  std::lock_guard lock(state_->mutex);
  state_->log.clear();
}

void HeadlessShell::set_monitors(std::vector<geometry::Monitor> monitors) {
  std::lock_guard lock(state_->mutex);
  state_->monitors = std::move(monitors);
}

void HeadlessShell::set_cursor(geometry::PhysicalPosition position) {
  std::lock_guard lock(state_->mutex);
  state_->cursor = position;
}

void HeadlessShell::set_frontmost(std::optional<FrontmostApp> app) {
  std::lock_guard lock(state_->mutex);
  state_->frontmost = app;
}

std::optional<FrontmostApp> HeadlessShell::activated_app() const {
  std::lock_guard lock(state_->mutex);
  return state_->activated;
}

void HeadlessShell::set_folder_answer(std::optional<std::filesystem::path> folder) {
  std::lock_guard lock(state_->mutex);
  state_->folder_answer = std::move(folder);
}

void HeadlessShell::set_update(std::optional<UpdateInfo> update) {
  std::lock_guard lock(state_->mutex);
  state_->update = std::move(update);
}

std::string HeadlessShell::clipboard_text() const {
  std::lock_guard lock(state_->mutex);
  return state_->clipboard;
}

bool HeadlessShell::autostart_enabled() const {
  std::lock_guard lock(state_->mutex);
  return state_->autostart;
}

Menu HeadlessShell::app_menu() const {
  std::lock_guard lock(state_->mutex);
  return state_->app_menu;
}

std::optional<TrayIconSpec> HeadlessShell::tray_icon() const {
  std::lock_guard lock(state_->mutex);
  return state_->tray;
}

std::vector<std::string> HeadlessShell::registered_shortcuts() const {
  std::lock_guard lock(state_->mutex);
  std::vector<std::string> shortcuts;
  for (const auto& [text, handler] : state_->shortcuts) shortcuts.push_back(text);
  return shortcuts;
}

std::optional<int> HeadlessShell::exit_code() const {
  std::lock_guard lock(state_->mutex);
  return state_->exit_code;
}

void HeadlessShell::press_shortcut(const std::string& shortcut, ShortcutState state) {
  state_->main.run_and_wait([&] {
    std::function<void(ShortcutState)> handler;
    {
      std::lock_guard lock(state_->mutex);
      auto it = state_->shortcuts.find(shortcut);
      if (it != state_->shortcuts.end()) handler = it->second;
    }
    if (handler) handler(state);
  });
}

namespace {

template <class Handler, class Arg>
void call_all(HeadlessShell::State& state, std::vector<Handler> HeadlessShell::State::*handlers, const Arg& arg) {
  state.main.run_and_wait([&] {
    std::vector<Handler> copy;
    {
      std::lock_guard lock(state.mutex);
      copy = state.*handlers;
    }
    for (const auto& handler : copy) handler(arg);
  });
}

}  // namespace

void HeadlessShell::choose_menu_item(const std::string& item_id) {
  call_all(*state_, &State::menu_handlers, item_id);
}

bool HeadlessShell::press_accelerator(const std::string& accelerator) {
  std::optional<std::string> item_id;
  std::function<bool()> held;
  {
    std::lock_guard lock(state_->mutex);
    std::function<void(const Menu&)> find = [&](const Menu& items) {
      for (const auto& item : items) {
        if (item.kind == MenuItem::Kind::Item && item.accelerator == accelerator) item_id = item.id;
        find(item.children);
      }
    };
    find(state_->app_menu);
    held = state_->accelerators_held;
  }
  if (!item_id) return false;
  bool taken = false;
  state_->main.run_and_wait([&] { taken = !(held && held()); });
  if (taken) choose_menu_item(*item_id);
  return taken;
}

void HeadlessShell::choose_tray_item(const std::string& item_id) {
  call_all(*state_, &State::tray_menu_handlers, item_id);
}

void HeadlessShell::click_tray(TrayClick click) { call_all(*state_, &State::tray_click_handlers, click); }

namespace {

std::shared_ptr<HeadlessWindow> find_window(HeadlessShell::State& state, const std::string& label) {
  std::lock_guard lock(state.mutex);
  auto it = state.windows.find(label);
  return it == state.windows.end() ? nullptr : it->second;
}

}  // namespace

void HeadlessShell::request_close(const std::string& label) {
  state_->main.run_and_wait([&] {
    if (auto window = find_window(*state_, label)) window->request_close();
  });
}

void HeadlessShell::reload_page(const std::string& label) {
  state_->main.run_and_wait([&] {
    if (auto window = find_window(*state_, label)) window->reload_page();
  });
}

void HeadlessShell::move_by_user(const std::string& label, geometry::PhysicalPosition position) {
  state_->main.run_and_wait([&] {
    if (auto window = find_window(*state_, label)) window->move_to(position);
  });
}

void HeadlessShell::set_focused_by_user(const std::string& label, bool focused) {
  state_->main.run_and_wait([&] {
    if (auto window = find_window(*state_, label)) window->set_focused(focused);
  });
}

std::string HeadlessShell::invoke_from_page(const std::string& label, const std::string& command, const Json& args,
                                            bool own_page, std::chrono::milliseconds timeout) {
  return post_from_page(label, Json{{"cmd", command}, {"args", args}}.dump(), own_page, timeout);
}

std::string HeadlessShell::post_from_page(const std::string& label, std::string message, bool own_page,
                                          std::chrono::milliseconds timeout) {
  auto reply = std::make_shared<std::promise<std::string>>();
  auto answer = reply->get_future();
  send_from_page(label, std::move(message), [reply](std::string envelope) { reply->set_value(envelope); }, own_page);
  if (answer.wait_for(timeout) != std::future_status::ready) return "";
  return answer.get();
}

void HeadlessShell::send_from_page(const std::string& label, std::string message,
                                   std::function<void(std::string)> on_reply, bool own_page) {
  state_->main.post([this, label, own_page, message = std::move(message), on_reply = std::move(on_reply)] {
    state_->bridge.handle(label, own_page, message, on_reply);
  });
}

std::vector<std::string> HeadlessShell::page_scripts(const std::string& label) const {
  std::lock_guard lock(state_->mutex);
  auto it = state_->scripts.find(label);
  return it == state_->scripts.end() ? std::vector<std::string>() : it->second;
}

void HeadlessShell::drain() { state_->main.run_and_wait([] {}); }

MainThread& HeadlessShell::main_thread() { return state_->main; }
const paths::PathResolver& HeadlessShell::paths() const { return parts_->paths; }

void HeadlessShell::set_resource_dir(std::filesystem::path folder) {
  parts_->paths = linux::XdgPathResolver(context().identifier, std::move(folder));
}
Monitors& HeadlessShell::monitors() { return parts_->monitors; }
Activation& HeadlessShell::activation() { return parts_->activation; }
Menus& HeadlessShell::menus() { return parts_->menus; }
Tray& HeadlessShell::tray() { return parts_->tray; }
GlobalShortcuts& HeadlessShell::global_shortcuts() { return parts_->services; }
Clipboard& HeadlessShell::clipboard() { return parts_->services; }
Opener& HeadlessShell::opener() { return parts_->services; }
Dialogs& HeadlessShell::dialogs() { return parts_->services; }
Autostart& HeadlessShell::autostart() { return parts_->services; }
Updater& HeadlessShell::updater() { return parts_->services; }

common::Status HeadlessShell::register_service(Service service) {
  return state_->check("app.register_service", std::string(service_name(service)));
}

std::shared_ptr<Window> HeadlessShell::window(const std::string& label) { return find_window(*state_, label); }

std::vector<std::string> HeadlessShell::window_labels() {
  std::lock_guard lock(state_->mutex);
  std::vector<std::string> labels;
  for (const auto& [label, window] : state_->windows) labels.push_back(label);
  return labels;
}

common::Result<std::shared_ptr<Window>> HeadlessShell::create_window(const app_context::WindowOptions& options) {
  common::Result<std::shared_ptr<Window>> result = std::unexpected(std::string());
  state_->main.run_and_wait([&] {
    if (auto status = state_->check("window.create", options.label); !status) {
      result = std::unexpected(status.error());
      return;
    }
    if (find_window(*state_, options.label)) {
      result = std::unexpected("a window with the label " + options.label + " already exists");
      return;
    }
    std::optional<geometry::Monitor> primary;
    {
      std::lock_guard lock(state_->mutex);
      if (!state_->monitors.empty()) primary = state_->monitors.front();
    }
    const double scale = primary ? primary->scale_factor : 1.0;
    auto window = std::make_shared<HeadlessWindow>(*state_, options, scale);
    {
      std::lock_guard lock(state_->mutex);
      state_->windows[options.label] = window;
    }
    if (options.center && primary) {
      const geometry::PhysicalSize size = geometry::to_physical(options.size, scale);
      const geometry::PhysicalRect& area = primary->work_area;
      window->move_to({area.position.x + (static_cast<int32_t>(area.size.width) - static_cast<int32_t>(size.width)) / 2,
                       area.position.y + (static_cast<int32_t>(area.size.height) - static_cast<int32_t>(size.height)) / 2});
    }
    if (options.visible && options.focus) window->set_focused(true);
    result = window;
  });
  return result;
}

void HeadlessShell::set_command_dispatcher(std::shared_ptr<CommandDispatcher> dispatcher) {
  state_->bridge.set_dispatcher(std::move(dispatcher));
}

int HeadlessShell::run(std::function<void()> ready) {
  (void)state_->check("app.run");
  if (ready) state_->main.post(std::move(ready));
  std::unique_lock lock(state_->mutex);
  state_->exited.wait(lock, [this] { return state_->exit_code.has_value(); });
  return *state_->exit_code;
}

void HeadlessShell::exit(int code) {
  (void)state_->check("app.exit", std::to_string(code));
  {
    std::lock_guard lock(state_->mutex);
    state_->exit_code = code;
  }
  state_->exited.notify_all();
}

common::Status HeadlessShell::relaunch() { return state_->check("process.relaunch"); }

void HeadlessShell::emit_all(std::string_view event, const Json& payload) {
  state_->bridge.emit(std::string(event), std::nullopt, payload);
}

}  // namespace qb::shell::headless

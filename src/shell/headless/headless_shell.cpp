/*
 * Runs the in-memory shell: scripted state goes in through setters, simulated user actions and
 * page messages go through the main thread, and getters read the outcome back. Nearly everything
 * sits in one State, whose mutex guards the plain data and is held only for short copies or
 * changes. Handlers run on the main thread with that mutex released, so they can call the shell
 * again. Operations pass through State's check first, which may turn them into a scripted failure.
 * `run` blocks its caller until `exit` has stored a code.
 */
#include "shell/headless/headless_shell.h"

#include <algorithm>
#include <future>

#include "shell/headless/headless_internal.h"

namespace qb::shell::headless {

// The desktop parts are built from a reference to State, so State has to exist first and go last;
// the member order in HeadlessShell gives both.
struct HeadlessShell::Parts {
  Parts(State& state, const std::string& identifier) : paths(identifier, {}), desktop(make_desktop_parts(state)) {}
  linux::XdgPathResolver paths;
  DesktopParts desktop;
};

HeadlessShell::HeadlessShell(app_context::AppContext context)
    : context_(std::move(context)), state_(std::make_unique<State>(*this)),
      parts_(std::make_unique<Parts>(*state_, context_.identifier)) {
  // A window that fails to be created here is skipped without an error, and the rest are still
  // tried.
  for (const auto& options : context_.windows)
    if (options.create) (void)create_window(options);
  // Creating these windows goes through the same checked path as later calls; clearing here lets a
  // test's log start with its own operations.
  clear_operations();
}

// The thread stops before any member is destroyed, because queued tasks still reach `state_`
// through `this`.
HeadlessShell::~HeadlessShell() { state_->main.stop(); }

void HeadlessShell::fail(const std::string& operation, const std::string& text, int times) {
  std::lock_guard lock(state_->mutex);
  // A second call for the same operation replaces both the text and the remaining count of the
  // first.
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

void HeadlessShell::set_tray_host(bool shown) {
  std::lock_guard lock(state_->mutex);
  state_->tray_host = shown;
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

std::vector<std::pair<std::string, std::string>> HeadlessShell::shown_errors() const {
  std::lock_guard lock(state_->mutex);
  return state_->shown_errors;
}

void HeadlessShell::close_shown_errors() {
  std::vector<std::function<void()>> closers;
  {
    std::lock_guard lock(state_->mutex);
    // Swapping empties the list under the lock, so each close callback is posted once even when
    // this is called again. They are only posted, not waited for; `drain` waits for them.
    closers.swap(state_->open_errors);
  }
  for (auto& closed : closers) state_->main.post(std::move(closed));
}

void HeadlessShell::press_shortcut(const std::string& shortcut, ShortcutState state) {
  state_->main.run_and_wait([&] {
    std::function<void(ShortcutState)> handler;
    {
      std::lock_guard lock(state_->mutex);
      auto it = state_->shortcuts.find(shortcut);
      // The handler is copied out and called after the lock is released, since it may register
      // shortcuts or read state and so need the same mutex. An unregistered shortcut does nothing.
      if (it != state_->shortcuts.end()) handler = it->second;
    }
    if (handler) handler(state);
  });
}

namespace {

// Calls each handler in the list that `handlers` points to within State, on the main thread, and
// returns when they are done. It works on a copy taken under the lock, so a handler added during
// the calls first sees the next event.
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

// Searches the whole menu tree by exact text, then asks the hold callback, then chooses the item.
// With two items on "CmdOrCtrl+R", ids "a" then "b", the later match overwrites the earlier and
// "b" is chosen.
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
  // Asked on the main thread and outside the lock, as the callback belongs to the program. With no
  // callback the key is taken; with one that answers true, `taken` is false and no menu handler
  // runs.
  state_->main.run_and_wait([&] { taken = !(held && held()); });
  if (taken) choose_menu_item(*item_id);
  return taken;
}

void HeadlessShell::choose_tray_item(const std::string& item_id) {
  call_all(*state_, &State::tray_menu_handlers, item_id);
}

void HeadlessShell::click_tray(TrayClick click) { call_all(*state_, &State::tray_click_handlers, click); }

namespace {

// The returned pointer shares ownership, so the window outlives the lock and even its own removal
// from the map while a caller is using it. An unknown label gives null.
std::shared_ptr<HeadlessWindow> find_window(HeadlessShell::State& state, const std::string& label) {
  std::lock_guard lock(state.mutex);
  auto it = state.windows.find(label);
  return it == state.windows.end() ? nullptr : it->second;
}

}  // namespace

void HeadlessShell::request_close(const std::string& label) {
  state_->main.run_and_wait([&] {
    // The lookup happens inside the task, so it sees the windows as they are when the task runs.
    // An unknown label is ignored, here and in the four actions below.
    if (auto window = find_window(*state_, label)) window->request_close();
  });
}

void HeadlessShell::reload_page(const std::string& label) {
  state_->main.run_and_wait([&] {
    if (auto window = find_window(*state_, label)) window->reload_page();
  });
}

void HeadlessShell::end_page_process(const std::string& label) {
  state_->main.run_and_wait([&] {
    if (auto window = find_window(*state_, label)) window->end_page_process();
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
  // Command "load" with arguments {"id":1} is posted as {"cmd":"load","args":{"id":1}}.
  return post_from_page(label, Json{{"cmd", command}, {"args", args}}.dump(), own_page, timeout);
}

std::string HeadlessShell::post_from_page(const std::string& label, std::string message, bool own_page,
                                          std::chrono::milliseconds timeout) {
  // The promise is shared with the reply callback, so a reply that comes after the timeout still
  // finds it alive. Called on the main thread this would wait out the whole timeout, because the
  // posted message could not start until it returned.
  auto reply = std::make_shared<std::promise<std::string>>();
  auto answer = reply->get_future();
  send_from_page(label, std::move(message), [reply](std::string envelope) { reply->set_value(envelope); }, own_page);
  // An empty string means that no reply came in time.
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

// An empty task at the end of the queue finishes after those posted before it. Called on the main
// thread it runs inline and waits for nothing.
void HeadlessShell::drain() { state_->main.run_and_wait([] {}); }

MainThread& HeadlessShell::main_thread() { return state_->main; }
const paths::PathResolver& HeadlessShell::paths() const { return parts_->paths; }

void HeadlessShell::set_resource_dir(std::filesystem::path folder) {
  // The resolver is assigned in place, so a reference obtained earlier from `paths()` stays valid
  // and sees the new folder. No lock is taken, so set this before other threads read paths.
  parts_->paths = linux::XdgPathResolver(context().identifier, std::move(folder));
}
Monitors& HeadlessShell::monitors() { return *parts_->desktop.monitors; }
Activation& HeadlessShell::activation() { return *parts_->desktop.activation; }
Menus& HeadlessShell::menus() { return *parts_->desktop.menus; }
Tray& HeadlessShell::tray() { return *parts_->desktop.tray; }
// One services object implements this interface and the five after it, so these accessors hand out
// different views of the same object.
GlobalShortcuts& HeadlessShell::global_shortcuts() { return *parts_->desktop.services; }
Clipboard& HeadlessShell::clipboard() { return *parts_->desktop.services; }
Opener& HeadlessShell::opener() { return *parts_->desktop.services; }
Dialogs& HeadlessShell::dialogs() { return *parts_->desktop.services; }
Autostart& HeadlessShell::autostart() { return *parts_->desktop.services; }
Updater& HeadlessShell::updater() { return *parts_->desktop.services; }

common::Status HeadlessShell::register_service(Service service) {
  // Registration keeps nothing; it is just checked, so a test can see it in the log or make it
  // fail.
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
  // This empty error is what the caller gets if the shell is stopping and the task below never
  // runs.
  common::Result<std::shared_ptr<Window>> result = std::unexpected(std::string());
  state_->main.run_and_wait([&] {
    if (auto status = state_->check("window.create", options.label); !status) {
      result = std::unexpected(status.error());
      return;
    }
    // Without this test the insertion below would replace the window already stored under that
    // label.
    if (find_window(*state_, options.label)) {
      result = std::unexpected("a window with the label " + options.label + " already exists");
      return;
    }
    std::optional<geometry::Monitor> primary;
    {
      std::lock_guard lock(state_->mutex);
      if (!state_->monitors.empty()) primary = state_->monitors.front();
    }
    // The first monitor sets the scale for the requested size and position; with no monitors it is
    // 1.0.
    const double scale = primary ? primary->scale_factor : 1.0;
    auto window = make_window(*state_, options, scale);
    {
      std::lock_guard lock(state_->mutex);
      state_->windows[options.label] = window;
    }
    // Centering comes after construction and so overrides a position given in the options. Without
    // a monitor there is nothing to center on and the window stays where it was.
    if (options.center && primary) {
      const geometry::PhysicalSize size = geometry::to_physical(options.size, scale);
      const geometry::PhysicalRect& area = primary->work_area;
      // An 800x600 window in a 1920x1040 work area at (0,40), scale 1, lands at (560,260). The
      // casts to signed matter when the window is larger: 1200 wide in 1000 gives an offset of
      // -100 instead of a wrapped unsigned value.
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

// The calling thread only waits here; `ready` and all later work run on the shell's own main
// thread.
int HeadlessShell::run(std::function<void()> ready) {
  (void)state_->check("app.run");
  if (ready) state_->main.post(std::move(ready));
  std::unique_lock lock(state_->mutex);
  // The condition is tested before sleeping, so an `exit` that came before `run` returns at once,
  // and a spurious wake-up goes back to waiting.
  state_->exited.wait(lock, [this] { return state_->exit_code.has_value(); });
  return *state_->exit_code;
}

// Stores the code and wakes `run`, leaving windows and the main thread as they are. A later call
// overwrites the code.
void HeadlessShell::exit(int code) {
  (void)state_->check("app.exit", std::to_string(code));
  {
    std::lock_guard lock(state_->mutex);
    // Written under the mutex that `run` waits with, so the wake-up cannot fall between its test
    // and its sleep.
    state_->exit_code = code;
  }
  state_->exited.notify_all();
}

common::Status HeadlessShell::relaunch() { return state_->check("process.relaunch"); }

void HeadlessShell::emit_all(std::string_view event, const Json& payload) {
  // No label in the second argument addresses the event to every window instead of one.
  state_->bridge.emit(std::string(event), std::nullopt, payload);
}

}  // namespace qb::shell::headless

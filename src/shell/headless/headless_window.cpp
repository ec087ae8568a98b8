/*
 * Keeps a window as a few plain fields that change only on the main thread. Public calls go
 * through `on_main` or `query`, which hop to that thread, log and check the operation, and then
 * touch the fields only if the check passed. Changes to size, position, focus and life cycle are
 * reported to the registered handlers, and focus and close requests also go to the page through
 * the bridge. State's window map holds the window until `destroy_now` removes it.
 */
#include <algorithm>
#include <atomic>

#include "shell/headless/headless_internal.h"

namespace qb::shell::headless {
namespace {

class MemoryWindow final : public HeadlessWindow {
 public:
  MemoryWindow(HeadlessShell::State& state, app_context::WindowOptions options, double scale)
      : state_(state), options_(std::move(options)), size_(geometry::to_physical(options_.size, scale)) {
    visible_ = options_.visible;
    // A window created visible counts as shown once already, so hiding and showing it again makes
    // 2.
    times_shown_ = visible_ ? 1 : 0;
    if (options_.position) position_ = geometry::to_physical(*options_.position, scale);
  }

  const std::string& label() const override { return options_.label; }
  const app_context::WindowOptions& options() const override { return options_; }

  common::Status show() override {
    return on_main("window.show", [&] { become_visible(); });
  }
  common::Status hide() override {
    return on_main("window.hide", [&] {
      visible_ = false;
      // A hidden window cannot keep the focus; going through `set_focused` also tells handlers and
      // page about the loss.
      if (focused_) set_focused(false);
    });
  }
  common::Status set_focus() override {
    return on_main("window.set_focus", [&] {
      become_visible();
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
  // The memory screen is composited.
  common::Result<bool> is_see_through() override {
    return query("window.is_see_through", [&] { return options_.transparent; });
  }
  std::uint64_t times_shown() const override { return times_shown_; }
  // The memory window has no frame, so inner and outer size are the same, as are the two
  // positions.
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
      // Each side is raised to the minimum separately. With a minimum of 400x300 at scale 2, a
      // request for 700x900 becomes 800x900, while the log keeps the requested "700x900" because
      // that text is built before the task runs.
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
    // The handler list has no lock of its own; adding on the main thread keeps it in step with
    // `fire`.
    state_.main.run_and_wait([&] { handlers_.push_back(std::move(handler)); });
  }

  // Main thread only, from here on.
  void move_to(geometry::PhysicalPosition position) override {
    position_ = position;
    fire(WindowMoved{position_});
  }

  void set_focused(bool focused) override {
    // Repeating the current state sends nothing, so handlers and page see real changes only.
    if (focused_ == focused) return;
    focused_ = focused;
    fire(WindowFocusChanged{focused});
    if (focused)
      state_.bridge.emit(std::string(shell::bridge::kFocusEvent), label(), nullptr);
    else
      // The test's word moves the focus away, never to another window here.
      state_.bridge.emit(std::string(shell::bridge::kBlurEvent), label(), shell::bridge::blur_payload(times_shown_, false));
  }

  void reload_page() override {
    // The old page's listeners go first, so that nothing a handler emits on this event is
    // delivered to them.
    state_.bridge.forget_window(label());
    fire(WindowPageLoaded{});
  }

  void end_page_process() override {
    state_.bridge.forget_window(label());
    fire(WindowPageGone{});
  }

  // Closing has three stages: a handler may prevent it, otherwise a page that listens for the
  // request decides and the window stays open for now, and only with neither is the window
  // destroyed.
  void request_close() override {
    bool prevented = false;
    fire(WindowCloseRequested{&prevented});
    if (prevented) return;
    if (state_.bridge.page_listens(label(), shell::bridge::kCloseRequestedEvent)) {
      state_.bridge.emit(std::string(shell::bridge::kCloseRequestedEvent), label(), nullptr);
      return;
    }
    destroy_now();
  }

  // The window leaves the map before its handlers hear of it, so a lookup by label inside a
  // handler no longer finds it and the label can be used again.
  void destroy_now() {
    // The map may hold the last reference; this one keeps the object alive until the handlers have
    // run.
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

  // The window belongs to the monitor under its center: at (1800,100) with size 400x300 that is
  // the point (2000,250), past the edge of a 1920-wide first monitor.
  std::optional<geometry::Monitor> monitor() {
    return state_.monitor_at({position_.x + static_cast<int32_t>(size_.width / 2),
                              position_.y + static_cast<int32_t>(size_.height / 2)});
  }

  void fire(const WindowEvent& event) {
    // Iterating over a copy lets a handler call `on_event`, which runs inline on this thread and
    // may reallocate the list.
    for (const auto& handler : std::vector(handlers_)) handler(event);
  }

  // The change is made only when the check passes, so a scripted failure leaves the window
  // untouched and sends no event. The detail follows the label in the log, as in "window.set_size
  // main 800x600".
  common::Status on_main(const std::string& operation, const std::function<void()>& change,
                         const std::string& detail = "") {
    common::Status status;
    state_.main.run_and_wait([&] {
      status = state_.check(operation, detail.empty() ? label() : label() + " " + detail);
      if (status) change();
    });
    return status;
  }

  // Reads are logged and can be made to fail like changes; the result type follows from what
  // `read` returns.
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

  void become_visible() {
    // Counts only the step from hidden to visible, so showing or focusing a visible window adds
    // nothing.
    if (!visible_) ++times_shown_;
    visible_ = true;
  }

  // Only a reference, so a window pointer kept by a caller must not be used once the shell is
  // gone.
  HeadlessShell::State& state_;
  app_context::WindowOptions options_;
  geometry::PhysicalSize size_;
  geometry::PhysicalPosition position_;
  bool visible_ = false, focused_ = false, minimized_ = false, maximized_ = false;
  // Atomic because `times_shown` reads it directly on the caller's thread, without the hop the
  // other getters make.
  std::atomic<std::uint64_t> times_shown_ = 0;
  std::vector<WindowEventHandler> handlers_;
};

}  // namespace

std::shared_ptr<HeadlessWindow> make_window(HeadlessShell::State& state, app_context::WindowOptions options,
                                            double scale) {
  return std::make_shared<MemoryWindow>(state, std::move(options), scale);
}

}  // namespace qb::shell::headless

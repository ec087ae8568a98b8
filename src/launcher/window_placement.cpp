/*
 * Places the launcher on the pointer's monitor and saves its geometry per monitor once moves or
 * resizes pause. Placement finds the monitor, derives its key, applies the saved size and then
 * fits the saved or centred position into the work area. Saving derives its key with the same
 * function, so geometry saved on a monitor is found there again. A `DebounceSlot` keeps one save
 * pending, which either the delay or `finish` carries out.
 */
#include "launcher/window_placement.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace qb::launcher {
namespace {

using geometry::Monitor;
using geometry::PhysicalPosition;
using geometry::PhysicalRect;
using geometry::PhysicalSize;

// All four edges count as inside: a monitor at x = 0 with width 1920 also holds x = 1920, where a
// right-hand neighbour would begin. The sums use 64 bits, so a far corner plus a large size cannot
// overflow.
bool holds(geometry::PhysicalPosition corner, geometry::PhysicalSize size, geometry::PhysicalPosition point) {
  const int64_t x = point.x, y = point.y;
  return corner.x <= x && x <= corner.x + int64_t{size.width} && corner.y <= y && y <= corner.y + int64_t{size.height};
}

bool holds(const geometry::Monitor& monitor, geometry::PhysicalPosition point) {
  return holds(monitor.position, monitor.size, point) ||
         holds(monitor.work_area.position, monitor.work_area.size, point);
}

// One axis: the wanted start pulled into [start, start + length - extent].
double placed(double wanted, double start, double length, double extent) {
  // A window larger than the area starts at the area's edge. `std::clamp` would otherwise get an
  // upper bound below its lower one, which is undefined.
  if (length < extent) return start;
  return std::clamp(wanted, start, start + length - extent);
}

// Halves round away from zero, so 0.5 gives 1 and -0.5 gives -1. The clamp precedes the cast
// because converting an out-of-range double is undefined.
int32_t rounded(double value) {
  return static_cast<int32_t>(std::clamp(std::round(value), double{std::numeric_limits<int32_t>::min()},
                                         double{std::numeric_limits<int32_t>::max()}));
}

std::optional<std::string> key_of_current_monitor(shell::Window& window) {
  auto monitor = window.current_monitor();
  if (!monitor || !*monitor) return std::nullopt;
  return monitor_key(**monitor);
}

}  // namespace

// An unnamed monitor gets a key such as `1920x1080@-1920,0`. Moving it or changing its resolution
// changes the key, so its earlier geometry is no longer found.
std::string monitor_key(const geometry::Monitor& monitor) {
  if (monitor.name) return *monitor.name;
  return std::to_string(monitor.size.width) + "x" + std::to_string(monitor.size.height) + "@" +
         std::to_string(monitor.position.x) + "," + std::to_string(monitor.position.y);
}

// Asks the shell first, then searches the monitor list, then tries the window's own monitor. The
// last two count edges as inside, so on a shared edge the first monitor listed wins.
std::optional<geometry::Monitor> monitor_for_point(shell::Shell& shell, shell::Window& window,
                                                geometry::PhysicalPosition point) {
  if (auto found = shell.monitors().monitor_from_point(point); found && *found) return *found;
  if (auto monitors = shell.monitors().available_monitors()) {
    auto first =
        std::find_if(monitors->begin(), monitors->end(), [&](const geometry::Monitor& m) { return holds(m, point); });
    if (first != monitors->end()) return *first;
  }
  if (auto current = window.current_monitor(); current && *current && holds(**current, point)) return *current;
  return std::nullopt;
}

// With a work area from 0 to 1920 and a window 800 wide, a wanted x of 1500 becomes 1120, and no
// wanted position gives the centre, 560.
geometry::PhysicalPosition placed_position(const geometry::PhysicalRect& work_area, geometry::PhysicalSize outer,
                                 std::optional<config_store::WindowPosition> wanted) {
  const double wx = work_area.position.x, wy = work_area.position.y;
  const double ww = work_area.size.width, wh = work_area.size.height;
  const double ow = outer.width, oh = outer.height;
  const double cx = wanted ? wanted->x : wx + (ww - ow) * 0.5;
  const double cy = wanted ? wanted->y : wy + (wh - oh) * 0.5;
  return {rounded(placed(cx, wx, ww, ow)), rounded(placed(cy, wy, wh, oh))};
}

void position_window_on_current_screen(shell::Shell& shell, shell::Window& window,
                                       const app_state::PromptManager& manager) {
  auto pointer = shell.monitors().cursor_position();
  if (!pointer) return;
  std::optional<geometry::Monitor> monitor = monitor_for_point(shell, window, *pointer);
  // When no monitor holds the pointer, the window's own monitor serves instead. With neither, the
  // window stays as it is.
  if (!monitor) {
    auto current = window.current_monitor();
    if (!current || !*current) return;
    monitor = *current;
  }
  const std::string key = monitor_key(*monitor);

  // The size is applied first because the outer size read next decides how far the position may
  // go.
  if (auto size = manager.saved_window_size(key)) (void)window.set_size({size->width, size->height});
  auto outer = window.outer_size();
  if (!outer) return;
  (void)window.set_position(placed_position(monitor->work_area, *outer, manager.saved_window_position(key)));
}

// Run once, by the delayed task or by `finish`, whichever comes first; the
// other waits until it is done. Only the delayed task keeps it: what it
// holds (the window, whose handler holds the slot) goes with that task.
struct DebounceSlot::Save {
  std::function<void()> write;
  std::once_flag written;
  void run() { std::call_once(written, write); }
};

// Each call cancels the save before it, so a drag with many moves ends in one write after the
// last. Moves and resizes need separate slots, or one would cancel the other's save.
void DebounceSlot::restart(runtime::Runtime& runtime, std::function<void()> save) {
  std::lock_guard lock(mutex_);
  pending_.cancel();
  auto next = std::make_shared<Save>(std::move(save));
  // Held weakly, so the task's capture stays the owner.
  save_ = next;
  pending_ = runtime.post_after(kGeometrySaveDelay, [next] { next->run(); });
}

void DebounceSlot::finish() {
  std::shared_ptr<Save> save;
  {
    std::lock_guard lock(mutex_);
    // Taken before the cancel, which lets the task go.
    save = save_.lock();
    pending_.cancel();
  }
  // Null when nothing is pending or the task is already gone. The write runs outside the mutex, so
  // it does not hold up a `restart` on another thread.
  if (save) save->run();
}

// The position is the one from the event, but the monitor is looked up when the save runs. Without
// a current monitor nothing is saved.
void restart_move_save(DebounceSlot& slot, runtime::Runtime& runtime, std::shared_ptr<shell::Window> window,
                       app_state::PromptManager manager, geometry::PhysicalPosition position) {
  slot.restart(runtime, [window = std::move(window), manager = std::move(manager), position] {
    if (auto key = key_of_current_monitor(*window)) (void)manager.save_window_position(*key, position.x, position.y);
  });
}

void restart_resize_save(DebounceSlot& slot, runtime::Runtime& runtime, std::shared_ptr<shell::Window> window,
                         app_state::PromptManager manager, geometry::PhysicalSize size) {
  slot.restart(runtime, [window = std::move(window), manager = std::move(manager), size] {
    if (auto key = key_of_current_monitor(*window)) (void)manager.save_window_size(*key, size.width, size.height);
  });
}

}  // namespace qb::launcher

// Where the launcher window opens and how its geometry is remembered.
//
// It opens on the monitor under the pointer, with the size and position
// remembered for that monitor, or centred in the monitor's work area, and
// always inside that work area. Moves and resizes are remembered per monitor
// once 500 ms have passed without another one. All values are physical
// pixels; the arithmetic is done in doubles.
#pragma once

#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "app_state/prompt_manager.h"
#include "config_store/config_store.h"
#include "runtime/runtime.h"
#include "shell/shell.h"

namespace qb::launcher {

// The monitor's name, or "<width>x<height>@<x>,<y>" from its size and
// position (not its work area) when it has none: "2560x1440@-2560,0".
std::string monitor_key(const geometry::Monitor& monitor);

// The monitor holding `point`: the shell's answer; failing that the first
// listed monitor whose bounds or work area holds it, edges included; failing
// that the window's own monitor if it holds the point.
std::optional<geometry::Monitor> monitor_for_point(shell::Shell& shell, shell::Window& window,
                                                   geometry::PhysicalPosition point);

// Where a window of outer size `outer` goes in `work_area`: at `wanted`, or
// centred when nothing is wanted, then pulled inside the work area; a window
// wider (taller) than the work area goes to its left (top) edge. Rounded
// half away from zero.
geometry::PhysicalPosition placed_position(const geometry::PhysicalRect& work_area, geometry::PhysicalSize outer,
                                           std::optional<config_store::WindowPosition> wanted);

// Gives `window` the size remembered for the monitor under the pointer, then
// its remembered or centred position there. Never fails and writes nothing:
// whatever cannot be read or set leaves the window as it was.
void position_window_on_current_screen(shell::Shell& shell, shell::Window& window,
                                       const app_state::PromptManager& manager);

inline constexpr std::chrono::milliseconds kGeometrySaveDelay{500};

// The one pending geometry save of a kind (moves, or resizes).
class DebounceSlot {
 public:
  // Cancels the pending save, if it has not started, and schedules `save`
  // after `kGeometrySaveDelay`.
  void restart(runtime::Runtime& runtime, std::function<void()> save);
  // Runs the pending save at once instead of after its delay, or waits for
  // the one under way, so that nothing moved is lost when the program ends.
  // Never on the main thread: a save asks it for the window's monitor.
  void finish();

 private:
  struct Save;
  std::mutex mutex_;
  runtime::DelayedTask pending_;
  std::weak_ptr<Save> save_;
};

// Saves `position` (`size`) under the key of the monitor the window is on
// when the delay has passed; nothing when it is on none. A failed save is
// dropped.
void restart_move_save(DebounceSlot& slot, runtime::Runtime& runtime, std::shared_ptr<shell::Window> window,
                       app_state::PromptManager manager, geometry::PhysicalPosition position);
void restart_resize_save(DebounceSlot& slot, runtime::Runtime& runtime, std::shared_ptr<shell::Window> window,
                         app_state::PromptManager manager, geometry::PhysicalSize size);

}  // namespace qb::launcher

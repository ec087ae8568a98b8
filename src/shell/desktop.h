// What the shell knows of the desktop around its windows: monitors, the
// pointer, and which application is in front.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <vector>

#include "common/result.h"
#include "geometry/geometry.h"

namespace qb::shell {

class Monitors {
 public:
  virtual ~Monitors() = default;
  virtual common::Result<geometry::PhysicalPosition> cursor_position() = 0;
  // The monitor that holds the point; none when the point is off every monitor.
  virtual common::Result<std::optional<geometry::Monitor>> monitor_from_point(geometry::PhysicalPosition point) = 0;
  virtual common::Result<std::vector<geometry::Monitor>> available_monitors() = 0;
  virtual common::Result<std::optional<geometry::Monitor>> primary_monitor() = 0;
};

// An application window that was in front. On X11 a process id alone cannot
// be activated, so the window is kept too; old clients name no process.
struct FrontmostApp {
  uint64_t window_id = 0;
  std::optional<pid_t> pid;
  bool operator==(const FrontmostApp&) const = default;
};

class Activation {
 public:
  virtual ~Activation() = default;
  // The accessory policy and Dock visibility of other desktops; no-ops on Linux.
  virtual common::Status set_accessory_policy() = 0;
  virtual common::Status set_dock_visible(bool visible) = 0;
  // Brings this application to the front, past focus-stealing prevention.
  virtual common::Status activate_self() = 0;
  // The window in front now, unless it is the launcher itself (this
  // program's other windows count); none when no window is active.
  virtual common::Result<std::optional<FrontmostApp>> frontmost_app() = 0;
  virtual common::Status activate(const FrontmostApp& app) = 0;
};

}  // namespace qb::shell

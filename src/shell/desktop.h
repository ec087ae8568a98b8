// What the shell knows of the desktop around its windows: monitors, the
// pointer, and which application is in front.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <vector>

#include "shell/geometry.h"
#include "shell/result.h"

namespace qb::shell {

class Monitors {
 public:
  virtual ~Monitors() = default;
  virtual Result<PhysicalPosition> cursor_position() = 0;
  // The monitor that holds the point; none when the point is off every monitor.
  virtual Result<std::optional<Monitor>> monitor_from_point(PhysicalPosition point) = 0;
  virtual Result<std::vector<Monitor>> available_monitors() = 0;
  virtual Result<std::optional<Monitor>> primary_monitor() = 0;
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
  virtual Status set_accessory_policy() = 0;
  virtual Status set_dock_visible(bool visible) = 0;
  // Brings this application to the front, past focus-stealing prevention.
  virtual Status activate_self() = 0;
  // The application in front now, unless it is this one; none when unknown.
  virtual Result<std::optional<FrontmostApp>> frontmost_app() = 0;
  virtual Status activate(const FrontmostApp& app) = 0;
};

}  // namespace qb::shell

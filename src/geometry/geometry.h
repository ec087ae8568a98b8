// Positions and sizes of windows and monitors.
//
// The backend works in physical pixels; pages speak logical pixels, which are
// physical pixels divided by the scale factor of the window's monitor.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace qb::geometry {

struct PhysicalPosition {
  int32_t x = 0, y = 0;
  bool operator==(const PhysicalPosition&) const = default;
};

struct PhysicalSize {
  uint32_t width = 0, height = 0;
  bool operator==(const PhysicalSize&) const = default;
};

struct LogicalSize {
  double width = 0, height = 0;
  bool operator==(const LogicalSize&) const = default;
};

struct LogicalPosition {
  double x = 0, y = 0;
  bool operator==(const LogicalPosition&) const = default;
};

struct PhysicalRect {
  PhysicalPosition position;
  PhysicalSize size;
  bool operator==(const PhysicalRect&) const = default;
};

struct Monitor {
  std::optional<std::string> name;  // the connector ("DP-1"); none when the system gives none
  PhysicalPosition position;
  PhysicalSize size;
  PhysicalRect work_area;  // the monitor without panels and docks
  double scale_factor = 1.0;
  bool operator==(const Monitor&) const = default;
  bool contains(PhysicalPosition point) const;
};

PhysicalSize to_physical(LogicalSize size, double scale_factor);
PhysicalPosition to_physical(LogicalPosition position, double scale_factor);
LogicalSize to_logical(PhysicalSize size, double scale_factor);
LogicalPosition to_logical(PhysicalPosition position, double scale_factor);

}  // namespace qb::geometry

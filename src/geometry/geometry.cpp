/*
 * Converts sizes and positions between logical and physical pixels by a scale factor, and tests
 * whether a point lies on a monitor. Physical results are rounded to whole pixels, logical ones
 * keep their fractions.
 */
#include "geometry/geometry.h"

#include <algorithm>
#include <cmath>

namespace qb::geometry {
namespace {

// Clamped because casting a negative double to unsigned is undefined: 100.5 gives 101, -3 gives 0.
uint32_t to_pixels(double value) { return static_cast<uint32_t>(std::max(0.0, std::round(value))); }

}  // namespace

// Right and bottom edges are exclusive: x -1920 with width 1920 covers -1920 to -1. The 64-bit sum
// keeps negative positions from turning unsigned.
bool Monitor::contains(PhysicalPosition point) const {
  return point.x >= position.x && point.y >= position.y && point.x < position.x + static_cast<int64_t>(size.width) &&
         point.y < position.y + static_cast<int64_t>(size.height);
}

PhysicalSize to_physical(LogicalSize size, double scale_factor) {
  return {to_pixels(size.width * scale_factor), to_pixels(size.height * scale_factor)};
}

PhysicalPosition to_physical(LogicalPosition position, double scale_factor) {
  return {static_cast<int32_t>(std::round(position.x * scale_factor)),
          static_cast<int32_t>(std::round(position.y * scale_factor))};
}

LogicalSize to_logical(PhysicalSize size, double scale_factor) {
  return {size.width / scale_factor, size.height / scale_factor};
}

LogicalPosition to_logical(PhysicalPosition position, double scale_factor) {
  return {position.x / scale_factor, position.y / scale_factor};
}

}  // namespace qb::geometry

// The current time in whole seconds since the Unix epoch.
//
// Components ask `unix_now()`; tests move time with `set_clock`.
#pragma once

#include <cstdint>
#include <functional>

namespace qb::common {

// Whole seconds since the Unix epoch, fractions dropped; a clock before the
// epoch reads 0.
int64_t unix_now();

using ClockSource = std::function<int64_t()>;

// Replaces the time source; an empty source restores the system clock.
// Returns the source that was in place.
ClockSource set_clock(ClockSource source);

}  // namespace qb::common

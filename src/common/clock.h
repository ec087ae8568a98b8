// The time components read: wall-clock seconds since the Unix epoch, and a
// monotonic clock for quiet times, debounces and deadlines.
//
// Components ask `unix_now()` and `steady_now()`; tests move time with
// `set_clock` and `set_steady_clock` instead of sleeping.
#pragma once

#include <chrono>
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

using SteadyTime = std::chrono::steady_clock::time_point;

// Monotonic time: never goes back, unaffected by changes to the wall clock.
SteadyTime steady_now();

using SteadyClockSource = std::function<SteadyTime()>;

// Replaces the monotonic source (which must never go back); an empty source
// restores the system's. Returns the source that was in place.
SteadyClockSource set_steady_clock(SteadyClockSource source);

}  // namespace qb::common

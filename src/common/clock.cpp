/*
 * Gives wall-clock and monotonic time from a replaceable source, or from the system's clocks while
 * none is set. One mutex guards both sources: readers share it, the setters take it alone.
 */
#include "common/clock.h"

#include <mutex>
#include <shared_mutex>

namespace qb::common {
namespace {

std::shared_mutex clock_mutex;
ClockSource& current_source() {
  static ClockSource source;
  return source;
}
SteadyClockSource& current_steady_source() {
  static SteadyClockSource source;
  return source;
}

int64_t system_seconds() {
  auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
  auto seconds = std::chrono::duration_cast<std::chrono::seconds>(since_epoch).count();
  return seconds < 0 ? 0 : seconds;
}

}  // namespace

int64_t unix_now() {
  std::shared_lock lock(clock_mutex);
  // The source runs with the lock held, so it must not call a setter, which would wait for that
  // lock forever.
  if (const auto& source = current_source()) return source();
  return system_seconds();
}

ClockSource set_clock(ClockSource source) {
  std::unique_lock lock(clock_mutex);
  // After the swap the parameter holds the former source, ready to be returned.
  std::swap(current_source(), source);
  return source;
}

SteadyTime steady_now() {
  std::shared_lock lock(clock_mutex);
  if (const auto& source = current_steady_source()) return source();
  return std::chrono::steady_clock::now();
}

SteadyClockSource set_steady_clock(SteadyClockSource source) {
  std::unique_lock lock(clock_mutex);
  std::swap(current_steady_source(), source);
  return source;
}

}  // namespace qb::common

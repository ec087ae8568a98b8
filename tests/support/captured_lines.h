// Captures the diagnostic lines the code under test writes, and pins the
// clock, for the life of the object.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "common/clock.h"
#include "common/diagnostics.h"

namespace qb::test {

class CapturedLines {
 public:
  CapturedLines();
  ~CapturedLines();
  CapturedLines(const CapturedLines&) = delete;
  CapturedLines& operator=(const CapturedLines&) = delete;

  std::vector<std::string> err() const;
  std::vector<std::string> out() const;

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> err_, out_;
  common::LineWriter previous_;
};

// The clock reads `seconds` until the object is gone; `advance` moves it.
class FixedClock {
 public:
  explicit FixedClock(int64_t seconds);
  ~FixedClock();
  FixedClock(const FixedClock&) = delete;
  FixedClock& operator=(const FixedClock&) = delete;

  void set(int64_t seconds);
  void advance(int64_t seconds) { set(now() + seconds); }
  int64_t now() const;

 private:
  struct State;
  std::shared_ptr<State> state_;
  common::ClockSource previous_;
};

// The monotonic clock stands still until `advance` moves it, for as long as
// the object lives; it starts at the system's monotonic time.
class ManualSteadyClock {
 public:
  ManualSteadyClock();
  ~ManualSteadyClock();
  ManualSteadyClock(const ManualSteadyClock&) = delete;
  ManualSteadyClock& operator=(const ManualSteadyClock&) = delete;

  // Returns the time it moved to.
  common::SteadyTime advance(std::chrono::nanoseconds by);
  common::SteadyTime now() const;

 private:
  struct State;
  std::shared_ptr<State> state_;
  common::SteadyClockSource previous_;
};

}  // namespace qb::test

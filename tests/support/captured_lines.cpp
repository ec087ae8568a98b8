/*
 * Swaps the process-wide line writer and clocks for test doubles, and puts back the previous ones
 * on destruction. Since each object restores what it found, objects of the same kind must be
 * destroyed in the reverse order of their creation.
 */
#include "support/captured_lines.h"

#include <atomic>
#include <memory>

namespace qb::test {

CapturedLines::CapturedLines() {
  // The writer holds `this` and may be called from several threads, hence the lock around both
  // lists.
  previous_ = common::set_line_writer([this](common::Stream stream, std::string_view line) {
    std::lock_guard lock(mutex_);
    (stream == common::Stream::Err ? err_ : out_).emplace_back(line);
  });
}

CapturedLines::~CapturedLines() { set_line_writer(std::move(previous_)); }

std::vector<std::string> CapturedLines::err() const {
  std::lock_guard lock(mutex_);
  return err_;
}

std::vector<std::string> CapturedLines::out() const {
  std::lock_guard lock(mutex_);
  return out_;
}

struct FixedClock::State {
  std::atomic<int64_t> seconds;
};

FixedClock::FixedClock(int64_t seconds) : state_(std::make_shared<State>()) {
  state_->seconds = seconds;
  // The callback shares ownership of the state, so a copy of it that outlives this object still
  // reads valid memory.
  previous_ = common::set_clock([state = state_] { return state->seconds.load(); });
}

FixedClock::~FixedClock() { common::set_clock(std::move(previous_)); }

void FixedClock::set(int64_t seconds) { state_->seconds = seconds; }
int64_t FixedClock::now() const { return state_->seconds; }

struct ManualSteadyClock::State {
  std::atomic<common::SteadyTime::rep> ticks;
};

ManualSteadyClock::ManualSteadyClock() : state_(std::make_shared<State>()) {
  state_->ticks = std::chrono::steady_clock::now().time_since_epoch().count();
  previous_ = common::set_steady_clock(
      [state = state_] { return common::SteadyTime(common::SteadyTime::duration(state->ticks.load())); });
}

ManualSteadyClock::~ManualSteadyClock() { common::set_steady_clock(std::move(previous_)); }

common::SteadyTime ManualSteadyClock::advance(std::chrono::nanoseconds by) {
  auto ticks = std::chrono::duration_cast<common::SteadyTime::duration>(by).count();
  // `+=` on the atomic returns the new value, so the result is the time this very call moved to.
  return common::SteadyTime(common::SteadyTime::duration(state_->ticks += ticks));
}

common::SteadyTime ManualSteadyClock::now() const {
  return common::SteadyTime(common::SteadyTime::duration(state_->ticks.load()));
}

}  // namespace qb::test

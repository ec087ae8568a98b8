#include "support/captured_lines.h"

#include <atomic>
#include <memory>

namespace qb::test {

CapturedLines::CapturedLines() {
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
  previous_ = common::set_clock([state = state_] { return state->seconds.load(); });
}

FixedClock::~FixedClock() { common::set_clock(std::move(previous_)); }

void FixedClock::set(int64_t seconds) { state_->seconds = seconds; }
int64_t FixedClock::now() const { return state_->seconds; }

}  // namespace qb::test

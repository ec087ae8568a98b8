// The time from a global-shortcut press to the launcher window being mapped
// and focused, taken inside the program from the press handler and the
// window's own map and focus events, so no outside tool's polling counts.
// Off unless QB_SUMMON_TIMING asks for it; used on the main thread only.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>

namespace qb::shell::gtk {

class SummonTiming {
 public:
  using Clock = std::chrono::steady_clock;
  using Report = std::function<void(const std::string& line)>;

  // `report` gets one line per summon; empty: nothing is measured.
  explicit SummonTiming(Report report) : report_(std::move(report)) {}

  bool enabled() const { return static_cast<bool>(report_); }

  // A press starts a summon; the window's first map and first focus after it
  // end it, in either order, with the line "summon: T ms (mapped M ms,
  // focused F ms)" where T is the later of M and F. An unmap drops the
  // summon: that press hid the window.
  void pressed(Clock::time_point at);
  void mapped(Clock::time_point at);
  void focused(Clock::time_point at);
  void unmapped();

 private:
  void report_when_complete();

  Report report_;
  std::optional<Clock::time_point> press_, map_, focus_;
};

// The report QB_SUMMON_TIMING names: unset or empty, none; "-", standard
// error; otherwise the file the lines are appended to.
SummonTiming::Report summon_timing_report(const char* setting);

}  // namespace qb::shell::gtk

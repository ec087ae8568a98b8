/*
 * Measures how long a summon takes by keeping the time of the press and of the first map and first
 * focus after it, then handing one finished line to the report callback. A press must come first:
 * without one, map and focus events are ignored.
 */
#include "shell/gtk/summon_timing.h"

#include <cstdio>
#include <fstream>

namespace qb::shell::gtk {
namespace {

std::string milliseconds(SummonTiming::Clock::duration span) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f", std::chrono::duration<double, std::milli>(span).count());
  return text;
}

}  // namespace

void SummonTiming::pressed(Clock::time_point at) {
  if (!enabled()) return;
  press_ = at;
  // Times left from a summon that was dropped halfway must go, or the new one would be reported
  // with them.
  map_.reset();
  focus_.reset();
}

void SummonTiming::mapped(Clock::time_point at) {
  if (!press_ || map_) return;
  map_ = at;
  report_when_complete();
}

void SummonTiming::focused(Clock::time_point at) {
  if (!press_ || focus_) return;
  focus_ = at;
  report_when_complete();
}

void SummonTiming::unmapped() { press_.reset(); }

void SummonTiming::report_when_complete() {
  if (!map_ || !focus_) return;
  const auto done = std::max(*map_, *focus_);
  report_("summon: " + milliseconds(done - *press_) + " ms (mapped " + milliseconds(*map_ - *press_) +
          " ms, focused " + milliseconds(*focus_ - *press_) + " ms)");
  // Ends the summon, so later map and focus events count for nothing until the next press.
  press_.reset();
}

SummonTiming::Report summon_timing_report(const char* setting) {
  if (!setting || !*setting) return nullptr;
  if (std::string_view(setting) == "-")
    return [](const std::string& line) { std::fprintf(stderr, "%s\n", line.c_str()); };
  return [file = std::string(setting)](const std::string& line) {
    std::ofstream(file, std::ios::app) << line << '\n';
  };
}

}  // namespace qb::shell::gtk

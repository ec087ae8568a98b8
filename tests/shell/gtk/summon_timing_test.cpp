// The summon figure: which press, map, focus and unmap sequences give a
// line, and what it says; and where QB_SUMMON_TIMING sends the lines.
#include "shell/gtk/summon_timing.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "support/temp_dir.h"

namespace qb::shell::gtk {
namespace {

using std::chrono::milliseconds;

// Times count from the start of the replay, not from the step before. An unmap carries one too,
// but replay ignores it, since unmapped() takes no time.
struct Step {
  char event;  // p press, m map, f focus, u unmap
  int at_ms;
};

// The steps are fed in the order listed, not sorted by time, and each reported line is collected
// through the callback. Nothing sleeps or reads the clock: all times are offsets from one default
// time point, so the figures are exact. A letter outside the four is silently skipped.
std::vector<std::string> replay(const std::vector<Step>& steps) {
  std::vector<std::string> lines;
  SummonTiming timing([&](const std::string& line) { lines.push_back(line); });
  const SummonTiming::Clock::time_point start;
  for (const Step& step : steps) {
    const auto at = start + milliseconds(step.at_ms);
    switch (step.event) {
      case 'p': timing.pressed(at); break;
      case 'm': timing.mapped(at); break;
      case 'f': timing.focused(at); break;
      case 'u': timing.unmapped(); break;
    }
  }
  return lines;
}

// Both parts are measured from the press, and the total is the larger. With the press at 100,
// focus at 105 and map at 109, the parts are 5 and 9 ms and the total 9.
TEST(SummonTimingTest, APressEndsAtTheLaterOfMapAndFocus) {
  struct Case {
    const char* name;
    std::vector<Step> steps;
    std::vector<std::string> lines;
  };
  // In the last case the focus at 230 is fed before the map at 221, so the total must come from
  // the later time, 230 - 200 = 30, and not from the last call.
  const Case cases[] = {
      {"map then focus", {{'p', 0}, {'m', 12}, {'f', 20}}, {"summon: 20.0 ms (mapped 12.0 ms, focused 20.0 ms)"}},
      {"focus then map", {{'p', 100}, {'f', 105}, {'m', 109}}, {"summon: 9.0 ms (mapped 9.0 ms, focused 5.0 ms)"}},
      {"no focus yet", {{'p', 0}, {'m', 12}}, {}},
      {"events before any press", {{'m', 1}, {'f', 2}, {'p', 10}, {'m', 14}}, {}},
      {"the press hid the window", {{'p', 0}, {'u', 0}, {'m', 500}, {'f', 510}}, {}},
      {"a later press starts again", {{'p', 0}, {'m', 5}, {'p', 40}, {'m', 50}, {'f', 55}},
       {"summon: 15.0 ms (mapped 10.0 ms, focused 15.0 ms)"}},
      {"one line per summon, refocus ignored", {{'p', 0}, {'m', 3}, {'f', 4}, {'f', 90}, {'u', 95}, {'p', 200}, {'f', 230}, {'m', 221}},
       {"summon: 4.0 ms (mapped 3.0 ms, focused 4.0 ms)", "summon: 30.0 ms (mapped 21.0 ms, focused 30.0 ms)"}},
  };
  for (const auto& c : cases) EXPECT_EQ(replay(c.steps), c.lines) << c.name;
}

TEST(SummonTimingTest, TheSettingNamesWhereLinesGo) {
  EXPECT_FALSE(summon_timing_report(nullptr));
  EXPECT_FALSE(summon_timing_report(""));
  // An empty report function turns the timing off.
  EXPECT_FALSE(SummonTiming(summon_timing_report("")).enabled());

  test::TempDir folder;
  const auto file = folder.path() / "summons.txt";
  auto report = summon_timing_report(file.c_str());
  ASSERT_TRUE(report);
  report("summon: 1.0 ms (mapped 1.0 ms, focused 1.0 ms)");
  report("summon: 2.0 ms (mapped 1.0 ms, focused 2.0 ms)");
  // The file is read while the report still exists, so each line must have reached it by the time
  // its call returned. The second call must append, and the report itself adds the newline.
  std::ifstream in(file);
  std::stringstream text;
  text << in.rdbuf();
  EXPECT_EQ(text.str(), "summon: 1.0 ms (mapped 1.0 ms, focused 1.0 ms)\nsummon: 2.0 ms (mapped 1.0 ms, focused 2.0 ms)\n");

  testing::internal::CaptureStderr();
  summon_timing_report("-")("summon: 3.0 ms (mapped 3.0 ms, focused 2.0 ms)");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "summon: 3.0 ms (mapped 3.0 ms, focused 2.0 ms)\n");
}

}  // namespace
}  // namespace qb::shell::gtk

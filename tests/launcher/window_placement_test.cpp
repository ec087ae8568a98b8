// Where the launcher opens (monitor lookup, remembered or centred position
// kept in the work area) and the debounced geometry saves.
#include <gtest/gtest.h>


#include "launcher/launcher_fixture.h"
#include "launcher/window_placement.h"

namespace qb::test {
namespace {

using launcher::monitor_for_point;
using launcher::monitor_key;
using launcher::placed_position;
using launcher::position_window_on_current_screen;
using geometry::PhysicalPosition;
using geometry::PhysicalRect;
using geometry::PhysicalSize;

// A monitor with a name is known by it alone; without one the key is built as widthxheight@x,y,
// keeping negative coordinates, so a 2560x1440 monitor left of the origin gives
// "2560x1440@-2560,0".
TEST(MonitorKeyTest, NameOrSizeAndPosition) {
  EXPECT_EQ(launcher::monitor_key(named_monitor("DP-1", 0, 0, 1920, 1080)), "DP-1");
  EXPECT_EQ(launcher::monitor_key(unnamed_monitor(-2560, 0, 2560, 1440)),
            "2560x1440@-2560,0");  // bounds, not work area
  EXPECT_EQ(launcher::monitor_key(unnamed_monitor(1920, -300, 1280, 1024)), "1280x1024@1920,-300");
}

TEST(PlacedPositionTest, CentredOrWantedAndKeptInTheWorkArea) {
  struct Case {
    // Names the case in a failure message, as the loop below streams it after the comparison.
    const char* name;
    geometry::PhysicalRect work_area;
    geometry::PhysicalSize outer;
    // Empty means no remembered position, which asks for centring; a given one is only moved as
    // far as the work area demands.
    std::optional<config_store::WindowPosition> wanted;
    geometry::PhysicalPosition expected;
  };
  // The work area starts 25 below the monitor's top, so centring a height of 680 gives 25 + (1055
  // - 680) / 2 = 212.5, rounded to 213.
  const geometry::PhysicalRect area{{0, 25}, {1920, 1055}};
  // Rounding applies to the finished coordinate, not to the offset: -1512 + 395.5 = -1116.5
  // becomes -1117, where rounding the offset first would give -1116. The far limit is the area's
  // end less the window, so x = 1800 falls back to 1920 - 720 = 1200 and y = 900 to 1080 - 680 =
  // 400. When the window is larger than the area that limit lies before the near edge, and the
  // near edge wins, which keeps the window's top left corner in reach.
  const Case cases[] = {
      {"centred", area, {720, 680}, std::nullopt, {600, 213}},
      {"half rounds up", {{0, 0}, {1512, 900}}, {721, 600}, std::nullopt, {396, 150}},
      {"negative half rounds away from zero", {{-1512, 0}, {1512, 900}}, {721, 600}, std::nullopt, {-1117, 150}},
      {"wanted inside", area, {720, 680}, config_store::WindowPosition{100, 200}, {100, 200}},
      {"partly beyond the right and bottom", area, {720, 680}, config_store::WindowPosition{1800, 900}, {1200, 400}},
      {"wholly beyond the left and top", area, {720, 680}, config_store::WindowPosition{-3000, -50}, {0, 25}},
      {"exactly as wide", area, {1920, 680}, config_store::WindowPosition{40, 100}, {0, 100}},
      {"wider goes to the left edge", area, {2000, 680}, config_store::WindowPosition{500, 100}, {0, 100}},
      {"taller goes to the top edge", area, {720, 1200}, std::nullopt, {600, 25}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(launcher::placed_position(c.work_area, c.outer, c.wanted), c.expected) << c.name;
}

class PlacementTest : public LauncherFixture {
 protected:
  // Clears the recorded operations first, so that changes() reports this placement alone, even
  // when a test places the window several times.
  void place(const app_state::PromptManager& manager) {
    shell_.clear_operations();
    launcher::position_window_on_current_screen(shell_, *main(), manager);
  }
  // Lists sizes before positions whatever order they were made in, so a comparison with it says
  // nothing about which call came first.
  std::vector<std::string> changes() {
    auto sizes = ops("window.set_size"), positions = ops("window.set_position");
    sizes.insert(sizes.end(), positions.begin(), positions.end());
    return sizes;
  }
};

TEST_F(PlacementTest, MonitorUnderThePointerWinsOverTheListOrder) {
  shell_.set_monitors({named_monitor("DP-1", 0, 0, 1920, 1080), named_monitor("DP-2", 1920, 0, 2560, 1440)});
  EXPECT_EQ(launcher::monitor_for_point(shell_, *main(), {2500, 700})->name, "DP-2");
  // x = 1920 lies on the border the two monitors share. The first in the list would be DP-1 if
  // edges were compared, so DP-2 shows that the list was not consulted.
  EXPECT_EQ(launcher::monitor_for_point(shell_, *main(), {1920, 700})->name, "DP-2");  // the shell's own answer
}

TEST_F(PlacementTest, EdgesCountWhenTheShellFindsNothing) {
  shell_.set_monitors({named_monitor("DP-1", 0, 0, 1920, 1080), named_monitor("DP-2", 1920, 0, 2560, 1440)});
  // The corner is 1920 + 2560 = 4480 by 1440, one past the last pixel, yet it still belongs to
  // DP-2 because the fallback includes the far edges.
  EXPECT_EQ(launcher::monitor_for_point(shell_, *main(), {4480, 1440})->name, "DP-2");  // bottom-right corner
  shell_.fail("monitors.monitor_from_point", "no answer");
  // With inclusive edges both monitors contain this point, and the list order decides.
  EXPECT_EQ(launcher::monitor_for_point(shell_, *main(), {1920, 700})->name, "DP-1");  // first listed
  EXPECT_FALSE(launcher::monitor_for_point(shell_, *main(), {4481, 700}));
}

TEST_F(PlacementTest, WindowsOwnMonitorWhenTheListCannotBeRead) {
  shell_.fail("monitors.monitor_from_point", "no answer");
  shell_.fail("monitors.available_monitors", "no list");
  // The last resort is the monitor the window is on, tested with the same inclusive edges:
  // 1920,1080 is its corner, and 1921 is already outside.
  EXPECT_EQ(launcher::monitor_for_point(shell_, *main(), {1920, 1080})->name, "DP-1");
  EXPECT_FALSE(launcher::monitor_for_point(shell_, *main(), {1921, 500}));  // not on the window's monitor
}

TEST_F(PlacementTest, FirstShowIsCentredInTheWorkAreaUnderThePointer) {
  shell_.set_monitors({named_monitor("DP-1", 0, 0, 1920, 1080), named_monitor("DP-2", 1920, 0, 2560, 1440)});
  shell_.set_cursor({2500, 700});
  place(start_manager());
  // Centred on DP-2: x is 1920 + (2560 - 720) / 2 = 2840, and y is 25 + (1415 - 680) / 2 = 392.5,
  // rounded to 393.
  EXPECT_EQ(changes(), std::vector<std::string>{"window.set_position main 2840,393"});
}

TEST_F(PlacementTest, RememberedSizeIsAppliedWholeAndThePositionLimited) {
  auto manager = start_manager();
  ASSERT_TRUE(manager.save_window_size("DP-1", 2500, 1300));
  ASSERT_TRUE(manager.save_window_position("DP-1", 300, 200));
  place(manager);
  // 2500x1300 exceeds the work area both ways, so the size is kept whole and the position goes to
  // the area's top left corner.
  EXPECT_EQ(changes(), (std::vector<std::string>{"window.set_size main 2500x1300", "window.set_position main 0,25"}));

  ASSERT_TRUE(manager.save_window_size("DP-1", 800, 600));
  place(manager);
  // The remembered 300,200 is back, so limiting the earlier placement did not overwrite what was
  // saved.
  EXPECT_EQ(changes(), (std::vector<std::string>{"window.set_size main 800x600", "window.set_position main 300,200"}));
}

TEST_F(PlacementTest, UnnamedMonitorsAreTellApartBySizeAndPosition) {
  shell_.set_monitors({unnamed_monitor(0, 0, 1920, 1080), unnamed_monitor(1920, 0, 1920, 1080)});
  auto manager = start_manager();
  ASSERT_TRUE(manager.save_window_position("1920x1080@0,0", 50, 60));
  place(manager);
  EXPECT_EQ(changes(), std::vector<std::string>{"window.set_position main 50,60"});
  shell_.set_cursor({2500, 500});
  place(manager);
  // Nothing is saved under the second monitor's key, so the window is centred there: 1920 + 600 =
  // 2520.
  EXPECT_EQ(changes(), std::vector<std::string>{"window.set_position main 2520,213"});
}

TEST_F(PlacementTest, WhatCannotBeReadOrSetLeavesTheRestAlone) {
  auto manager = start_manager();
  ASSERT_TRUE(manager.save_window_size("DP-1", 800, 600));

  // Without the pointer no monitor is chosen, so even the remembered size is not applied.
  shell_.fail("monitors.cursor_position", "no pointer", 1);
  place(manager);
  EXPECT_EQ(changes(), std::vector<std::string>{});

  // The position depends on the window's outer size; when that can't be read the window is resized
  // but not moved.
  shell_.fail("window.outer_size", "unknown", 1);
  place(manager);
  EXPECT_EQ(changes(), std::vector<std::string>{"window.set_size main 800x600"});

  shell_.fail("window.set_size", "refused", 1);
  place(manager);
  // The refused call is still recorded, and the position follows regardless, centred for 800x600:
  // (1920 - 800) / 2 = 560 and 25 + 227.5, rounded to 253.
  EXPECT_EQ(changes(), (std::vector<std::string>{"window.set_size main 800x600", "window.set_position main 560,253"}));
  EXPECT_TRUE(lines_.err().empty());
}

TEST_F(PlacementTest, PointerOffEveryMonitorUsesTheWindowsMonitorOrNothing) {
  auto manager = start_manager();
  shell_.set_cursor({5000, 5000});
  place(manager);
  EXPECT_EQ(changes(), std::vector<std::string>{"window.set_position main 600,213"});

  // With neither the pointer nor the window giving a monitor, the window stays where it is.
  shell_.fail("window.current_monitor", "gone");
  place(manager);
  EXPECT_EQ(changes(), std::vector<std::string>{});
}

class DebounceTest : public LauncherFixture {
 protected:
  launcher::DebounceSlot moves_, resizes_;
};

TEST_F(DebounceTest, ADragAcrossMonitorsIsSavedOnceWithTheLastValue) {
  shell_.set_monitors({named_monitor("DP-1", 0, 0, 1920, 1080), named_monitor("DP-2", 1920, 0, 2560, 1440)});
  auto manager = start_manager();
  shell_.clear_operations();
  restart_move_save(moves_, runtime_, main(), manager, {100, 100});
  shell_.move_by_user("main", {2000, 100});
  // Restarting replaces the waiting save, so the first position is dropped and never written.
  restart_move_save(moves_, runtime_, main(), manager, {2000, 100});
  EXPECT_FALSE(manager.saved_window_position("DP-2"));  // not before the delay
  settle_past_delays();

  EXPECT_EQ(manager.saved_window_position("DP-2"), (config_store::WindowPosition{2000, 100}));
  EXPECT_FALSE(manager.saved_window_position("DP-1"));
  // One lookup for two restarts: the monitor is asked for when the save runs, which is why the
  // position lands under DP-2, where the drag ended.
  EXPECT_EQ(ops("window.current_monitor").size(), 1u);
  EXPECT_NE(read_file(settings_file()).find("\"DP-2\""), std::string::npos);
}

TEST_F(DebounceTest, MovesAndResizesHaveSlotsOfTheirOwn) {
  auto manager = start_manager();
  restart_move_save(moves_, runtime_, main(), manager, {10, 20});
  // In a shared slot this restart would discard the waiting move.
  restart_resize_save(resizes_, runtime_, main(), manager, {900, 700});
  settle_past_delays();
  EXPECT_EQ(manager.saved_window_position("DP-1"), (config_store::WindowPosition{10, 20}));
  EXPECT_EQ(manager.saved_window_size("DP-1"), (config_store::WindowSize{900, 700}));
}

// As the program ends: the pending save is written at once, and only once.
TEST_F(DebounceTest, FinishingWritesThePendingSaveAtOnce) {
  auto manager = start_manager();
  restart_move_save(moves_, runtime_, main(), manager, {10, 20});
  restart_move_save(moves_, runtime_, main(), manager, {30, 40});
  moves_.finish();
  EXPECT_EQ(manager.saved_window_position("DP-1"), (config_store::WindowPosition{30, 40}));
  // Finishing also takes the delayed task away, so letting the delay pass afterwards can't save a
  // second time; the single monitor lookup below confirms it.
  EXPECT_EQ(runtime_.delayed_tasks_pending(), 0u);
  settle_past_delays();
  EXPECT_EQ(ops("window.current_monitor").size(), 1u);
  resizes_.finish();  // nothing pending
  EXPECT_FALSE(manager.saved_window_size("DP-1"));
}

TEST_F(DebounceTest, NothingIsSavedOffEveryMonitor) {
  auto manager = start_manager();
  shell_.move_by_user("main", {-5000, -5000});
  restart_move_save(moves_, runtime_, main(), manager, {-5000, -5000});
  // Set before the delay passes, as the window's monitor is looked up only when the save runs.
  shell_.fail("window.current_monitor", "gone");
  restart_resize_save(resizes_, runtime_, main(), manager, {900, 700});
  settle_past_delays();
  EXPECT_FALSE(manager.saved_window_position("2560x1440@-5000,-5000"));
  EXPECT_FALSE(manager.saved_window_size("DP-1"));
  EXPECT_EQ(read_file(settings_file()).find("window_positions\": {\""), std::string::npos);
}

}  // namespace
}  // namespace qb::test

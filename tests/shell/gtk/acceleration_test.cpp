// When the views give up WebKit's accelerated compositing: only without a
// GPU or with a software GL renderer, never when the user chose a WebKit
// mode; and the GL renderer is asked only where nothing else decides.
// Whether they then draw without it counts the user's choice too.
#include "shell/gtk/acceleration.h"

#include <gtest/gtest.h>

#include "support/temp_dir.h"

namespace qb::shell::gtk {
namespace {

struct Machine {
  const char* name;
  std::vector<std::string> environment;
  bool render_node;
  std::optional<std::string> renderer;
  bool without_acceleration;
  bool renderer_asked;
  bool without_compositing;
};

TEST(AccelerationTest, DrawsWithoutAccelerationOnlyWithoutAGpuOrWithSoftwareGl) {
  // The last column: the views draw without compositing, by either choice.
  const std::vector<Machine> machines = {
      {"GPU with its driver", {"HOME=/home/u"}, true, "Mesa Intel(R) UHD Graphics 620 (KBL GT2)", false, true, false},
      {"GPU, renderer unreadable", {}, true, std::nullopt, false, true, false},
      {"no render node", {"HOME=/home/u"}, false, std::nullopt, true, false, true},
      {"render node, llvmpipe", {}, true, "llvmpipe (LLVM 15.0.6, 256 bits)", true, true, true},
      {"render node, softpipe", {}, true, "softpipe", true, true, true},
      {"render node, classic rasterizer", {}, true, "Software Rasterizer", true, true, true},
      {"GPU, software GL asked for", {"LIBGL_ALWAYS_SOFTWARE=1"}, true, "AMD Radeon RX 6600", true, false, true},
      {"GPU, software GL turned off", {"LIBGL_ALWAYS_SOFTWARE=0"}, true, "AMD Radeon RX 6600", false, true, false},
      {"no render node, the user's WebKit mode", {"WEBKIT_DISABLE_COMPOSITING_MODE=0"}, false, std::nullopt, false,
       false, false},
      {"llvmpipe, the user's WebKit mode", {"WEBKIT_FORCE_COMPOSITING_MODE=1"}, true, "llvmpipe", false, false, false},
      {"GPU, the user turned compositing off", {"WEBKIT_DISABLE_COMPOSITING_MODE=1"}, true, "AMD Radeon", false,
       false, true},
      {"GPU, compositing off by any value but 0", {"WEBKIT_DISABLE_COMPOSITING_MODE=false"}, true, "AMD Radeon",
       false, false, true},
      {"no render node, only the inspector's variable", {"WEBKIT_INSPECTOR_SERVER=127.0.0.1:9"}, false,
       std::nullopt, true, false, true},
      {"a name that only starts like LIBGL_ALWAYS_SOFTWARE", {"LIBGL_ALWAYS_SOFTWARE_X=1"}, true, "AMD Radeon",
       false, true, false},
  };
  for (const Machine& machine : machines) {
    SCOPED_TRACE(machine.name);
    test::TempDir dri;
    if (machine.render_node) test::write_file(dri / "renderD128", "");
    test::write_file(dri / "card0", "");
    int asked = 0;
    const GraphicsProbe probe{machine.environment, dri.path(), [&] {
                                ++asked;
                                return machine.renderer;
                              }};
    const GraphicsFacts facts = gather_graphics_facts(probe);
    EXPECT_EQ(draw_without_acceleration(facts), machine.without_acceleration);
    EXPECT_EQ(views_draw_without_compositing(facts), machine.without_compositing);
    EXPECT_EQ(asked, machine.renderer_asked ? 1 : 0);
  }
}

TEST(AccelerationTest, AMissingDriFolderIsAMachineWithoutAGpu) {
  const GraphicsProbe probe{{}, "/nonexistent/dri", [] { return std::optional<std::string>("Radeon"); }};
  EXPECT_TRUE(draw_without_acceleration(gather_graphics_facts(probe)));
}

}  // namespace
}  // namespace qb::shell::gtk

// When the views give up WebKit's accelerated compositing: only without a
// GPU or with a software GL renderer, never when the user chose a WebKit
// mode; and the GL renderer is asked only where nothing else decides.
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
};

TEST(AccelerationTest, DrawsWithoutAccelerationOnlyWithoutAGpuOrWithSoftwareGl) {
  const std::vector<Machine> machines = {
      {"GPU with its driver", {"HOME=/home/u"}, true, "Mesa Intel(R) UHD Graphics 620 (KBL GT2)", false, true},
      {"GPU, renderer unreadable", {}, true, std::nullopt, false, true},
      {"no render node", {"HOME=/home/u"}, false, std::nullopt, true, false},
      {"render node, llvmpipe", {}, true, "llvmpipe (LLVM 15.0.6, 256 bits)", true, true},
      {"render node, softpipe", {}, true, "softpipe", true, true},
      {"render node, classic rasterizer", {}, true, "Software Rasterizer", true, true},
      {"GPU, software GL asked for", {"LIBGL_ALWAYS_SOFTWARE=1"}, true, "AMD Radeon RX 6600", true, false},
      {"GPU, software GL turned off", {"LIBGL_ALWAYS_SOFTWARE=0"}, true, "AMD Radeon RX 6600", false, true},
      {"no render node, the user's WebKit mode", {"WEBKIT_DISABLE_COMPOSITING_MODE=0"}, false, std::nullopt, false,
       false},
      {"llvmpipe, the user's WebKit mode", {"WEBKIT_FORCE_COMPOSITING_MODE=1"}, true, "llvmpipe", false, false},
      {"no render node, only the inspector's variable", {"WEBKIT_INSPECTOR_SERVER=127.0.0.1:9"}, false,
       std::nullopt, true, false},
      {"a name that only starts like LIBGL_ALWAYS_SOFTWARE", {"LIBGL_ALWAYS_SOFTWARE_X=1"}, true, "AMD Radeon",
       false, true},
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
    EXPECT_EQ(asked, machine.renderer_asked ? 1 : 0);
  }
}

TEST(AccelerationTest, AMissingDriFolderIsAMachineWithoutAGpu) {
  const GraphicsProbe probe{{}, "/nonexistent/dri", [] { return std::optional<std::string>("Radeon"); }};
  EXPECT_TRUE(draw_without_acceleration(gather_graphics_facts(probe)));
}

}  // namespace
}  // namespace qb::shell::gtk

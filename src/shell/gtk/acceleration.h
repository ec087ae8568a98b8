// Whether the program's web views draw without WebKit's accelerated
// compositing. Without a GPU that compositing runs on software GL, which
// costs every frame more than painting without it; so on such a machine the
// views are made with the hardware-acceleration policy "never". A user who
// set any of WebKit's own variables (WEBKIT_DISABLE_COMPOSITING_MODE=0 keeps
// WebKit's default, for example) chose for themselves, and a machine with a
// GPU keeps WebKit's default.
//
// The decision is a pure function of what the machine shows; the probing
// sits behind `GraphicsProbe`, so tests can describe any machine.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qb::shell::gtk {

// What the decision depends on.
struct GraphicsFacts {
  // A WEBKIT_ variable is set (the inspector's, which the automation driver
  // sets, choose nothing about drawing and do not count).
  bool user_chose_webkit_mode = false;
  // WEBKIT_DISABLE_COMPOSITING_MODE is set to anything but "0": WebKit then
  // draws without compositing whatever the policy says.
  bool user_turned_compositing_off = false;
  // LIBGL_ALWAYS_SOFTWARE asks for software GL.
  bool software_gl_forced = false;
  // A render node (/dev/dri/renderD*) exists.
  bool has_render_node = false;
  // The GL renderer's name, where it was probed and could be read.
  std::optional<std::string> gl_renderer;
};

// llvmpipe, softpipe or Mesa's software rasterizer.
bool is_software_renderer(std::string_view renderer);

// True when the views should draw without accelerated compositing.
bool draw_without_acceleration(const GraphicsFacts& facts);

// True when the views will draw without accelerated compositing, by the
// program's choice or the user's.
bool views_draw_without_compositing(const GraphicsFacts& facts);

// Where the facts come from: the environment as NAME=value entries, the
// folder of the render nodes, and the GL renderer's name (asked only when the
// other facts leave the decision open, as it loads a GL driver).
struct GraphicsProbe {
  std::vector<std::string> environment;
  std::filesystem::path dri_folder = "/dev/dri";
  std::function<std::optional<std::string>()> gl_renderer;
};

GraphicsFacts gather_graphics_facts(const GraphicsProbe& probe);

// This process's probe: its environment, /dev/dri, and the renderer of a
// surfaceless EGL context.
GraphicsProbe machine_graphics_probe();

// The two answers for this process, from facts gathered once, on the first
// call; main thread.
bool program_draws_without_acceleration();
bool program_views_draw_without_compositing();

}  // namespace qb::shell::gtk

/*
 * Decides whether web views should draw without graphics acceleration or compositing. Facts are
 * gathered from the environment, the device folder and, only when those leave the question open,
 * the name of the OpenGL renderer, read through a short-lived EGL context. Plain functions then
 * judge the facts, so they can be run on made-up ones. The program's own facts are gathered once
 * and shared by both program-wide answers.
 */
#include "shell/gtk/acceleration.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GLES2/gl2.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <system_error>
#include <unistd.h>

namespace qb::shell::gtk {
namespace {

std::string lower(std::string_view text) {
  std::string result(text);
  // The unsigned char parameter matters: tolower is undefined for negative values, which a plain
  // char can hold.
  std::ranges::transform(result, result.begin(), [](unsigned char c) { return std::tolower(c); });
  return result;
}

// The result points into `environment`, so it must not outlive those strings. The "=" test keeps a
// name from matching a longer one that starts with it.
std::optional<std::string_view> value_of(const std::vector<std::string>& environment, std::string_view name) {
  for (std::string_view entry : environment)
    if (entry.size() > name.size() && entry.starts_with(name) && entry[name.size()] == '=')
      return entry.substr(name.size() + 1);
  return std::nullopt;
}

bool names_webkit_mode(std::string_view entry) {
  // Any value counts, even "0": setting such a variable at all is taken as the user's choice.
  // Inspector variables do not affect drawing.
  return entry.starts_with("WEBKIT_") && !entry.starts_with("WEBKIT_INSPECTOR_");
}

// Mesa's reading of a boolean variable.
bool is_true(std::string_view value) {
  const std::string text = lower(value);
  return text == "1" || text == "true" || text == "y" || text == "yes";
}

bool has_render_node(const std::filesystem::path& folder) {
  std::error_code error;
  // With the error code, a folder that cannot be opened yields no entries instead of throwing, and
  // so counts as having no render node.
  for (const auto& entry : std::filesystem::directory_iterator(folder, error))
    if (entry.path().filename().string().starts_with("renderD")) return true;
  return false;
}

// Only a renderer's name can tell the rest apart.
bool needs_gl_renderer(const GraphicsFacts& facts) {
  return !facts.user_chose_webkit_mode && !facts.software_gl_forced && facts.has_render_node;
}

bool has_extension(EGLDisplay display, std::string_view name) {
  // For EGL_NO_DISPLAY this asks for the client's extensions, which exist before any display does;
  // null means the query is unsupported.
  const char* extensions = eglQueryString(display, EGL_EXTENSIONS);
  return extensions && std::string_view(extensions).find(name) != std::string_view::npos;
}

// Surfaceless where Mesa offers it: no window and no X display needed.
EGLDisplay probe_display() {
  if (has_extension(EGL_NO_DISPLAY, "EGL_MESA_platform_surfaceless"))
    if (EGLDisplay display = eglGetPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
        display != EGL_NO_DISPLAY)
      return display;
  return eglGetDisplay(EGL_DEFAULT_DISPLAY);
}

// A context needs no configuration where the display allows it (a
// surfaceless one may offer none).
std::optional<EGLConfig> context_config(EGLDisplay display) {
  if (has_extension(display, "EGL_KHR_no_config_context")) return EGL_NO_CONFIG_KHR;
  constexpr std::array<EGLint, 3> wanted{EGL_RENDERABLE_TYPE, EGL_OPENGL_ES2_BIT, EGL_NONE};
  EGLConfig config = nullptr;
  EGLint configs = 0;
  // The call can succeed with no match, so the count is checked as well.
  if (!eglChooseConfig(display, wanted.data(), &config, 1, &configs) || configs < 1) return std::nullopt;
  return config;
}

std::optional<std::string> context_renderer(EGLDisplay display) {
  constexpr std::array<EGLint, 3> context_wanted{EGL_CONTEXT_CLIENT_VERSION, 2, EGL_NONE};
  const std::optional<EGLConfig> config = context_config(display);
  if (!config || !eglBindAPI(EGL_OPENGL_ES_API)) return std::nullopt;
  EGLContext context = eglCreateContext(display, *config, EGL_NO_CONTEXT, context_wanted.data());
  if (context == EGL_NO_CONTEXT) return std::nullopt;
  std::optional<std::string> renderer;
  // The context is made current without a surface, which not every driver allows; a refusal leaves
  // the renderer unknown.
  if (eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, context)) {
    // The name is copied here because the driver owns the text.
    if (const GLubyte* name = glGetString(GL_RENDERER)) renderer = reinterpret_cast<const char*>(name);
    // Released first, since a context that is still current is not destroyed at once.
    eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
  }
  eglDestroyContext(display, context);
  return renderer;
}

std::optional<std::string> surfaceless_gl_renderer() {
  EGLDisplay display = probe_display();
  // No terminate is needed on this path; after a successful initialize, the one below runs whether
  // or not a name was found.
  if (display == EGL_NO_DISPLAY || !eglInitialize(display, nullptr, nullptr)) return std::nullopt;
  std::optional<std::string> renderer = context_renderer(display);
  eglTerminate(display);
  return renderer;
}

}  // namespace

bool is_software_renderer(std::string_view renderer) {
  const std::string name = lower(renderer);
  return name.find("llvmpipe") != std::string::npos || name.find("softpipe") != std::string::npos ||
         name.find("software rasterizer") != std::string::npos;
}

// The order is the rule: the user's WebKit settings win over everything, then forced software
// drawing or a missing render node decides, then the renderer's name. An unknown renderer keeps
// acceleration on.
bool draw_without_acceleration(const GraphicsFacts& facts) {
  if (facts.user_chose_webkit_mode) return false;
  if (facts.software_gl_forced || !facts.has_render_node) return true;
  return facts.gl_renderer && is_software_renderer(*facts.gl_renderer);
}

bool views_draw_without_compositing(const GraphicsFacts& facts) {
  // The first test is needed on its own: WEBKIT_DISABLE_COMPOSITING_MODE=1 also counts as a user's
  // choice, so draw_without_acceleration returns false for it.
  return facts.user_turned_compositing_off || draw_without_acceleration(facts);
}

GraphicsFacts gather_graphics_facts(const GraphicsProbe& probe) {
  GraphicsFacts facts;
  facts.user_chose_webkit_mode = std::ranges::any_of(probe.environment, names_webkit_mode);
  // WebKit's own reading: any value but "0" turns compositing off.
  const auto compositing_off = value_of(probe.environment, "WEBKIT_DISABLE_COMPOSITING_MODE");
  facts.user_turned_compositing_off = compositing_off && *compositing_off != "0";
  facts.software_gl_forced = is_true(value_of(probe.environment, "LIBGL_ALWAYS_SOFTWARE").value_or(""));
  facts.has_render_node = has_render_node(probe.dri_folder);
  // Must come last, as needs_gl_renderer reads the facts set above. It spares the cost of an EGL
  // context when they already settle the matter.
  if (needs_gl_renderer(facts) && probe.gl_renderer) facts.gl_renderer = probe.gl_renderer();
  return facts;
}

GraphicsProbe machine_graphics_probe() {
  GraphicsProbe probe;
  for (char** entry = environ; *entry; ++entry) probe.environment.emplace_back(*entry);
  probe.gl_renderer = surfaceless_gl_renderer;
  return probe;
}

const GraphicsFacts& program_graphics_facts() {
  // Gathered on the first call, once even with several threads; later changes to the environment
  // are not seen.
  static const GraphicsFacts facts = gather_graphics_facts(machine_graphics_probe());
  return facts;
}

bool program_draws_without_acceleration() { return draw_without_acceleration(program_graphics_facts()); }

bool program_views_draw_without_compositing() { return views_draw_without_compositing(program_graphics_facts()); }

}  // namespace qb::shell::gtk

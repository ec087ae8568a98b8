// A window of the shell: one web view showing one of the application's pages.
//
// Every operation may be called from any thread; the shell carries it out on
// the main thread and waits for it. Events arrive on the main thread.
#pragma once

#include <nlohmann/json.hpp>

#include <functional>
#include <optional>
#include <string>
#include <variant>

#include "shell/geometry.h"
#include "shell/result.h"

namespace qb::shell {

// How a window is made: the context's definitions and the page's create
// requests use the same keys ("label", "url", "width", "minWidth", ...).
struct WindowOptions {
  std::string label;
  std::string url = "index.html";  // a page of the application's own
  std::string title;
  LogicalSize size{800, 600};
  std::optional<LogicalSize> min_size, max_size;
  std::optional<LogicalPosition> position;
  bool center = false;
  bool visible = true;
  bool focus = true;
  bool decorations = true;
  bool transparent = false;
  bool always_on_top = false;
  bool visible_on_all_workspaces = false;
  bool skip_taskbar = false;
  bool resizable = true;
  bool create = true;  // made when the application is built (context definitions only)
  bool operator==(const WindowOptions&) const = default;
};

// Reads a window definition; unknown keys are ignored, a key of the wrong
// type or a missing label fails with a text naming the key.
Result<WindowOptions> window_options_from_json(const nlohmann::ordered_json& definition);

enum class ResizeDirection { North, South, East, West, NorthEast, NorthWest, SouthEast, SouthWest };
// "NorthWest" and so on; nullopt for any other text.
std::optional<ResizeDirection> resize_direction_from_text(std::string_view text);

struct WindowMoved { PhysicalPosition position; };
struct WindowResized { PhysicalSize size; };
struct WindowFocusChanged { bool focused; };
struct WindowCloseRequested {
  // Keeps the window open; the handler decides what happens instead.
  void prevent_close() const { *prevented = true; }
  bool* prevented;
};
// A new document started in the window: the first load or a reload.
struct WindowPageLoaded {};
struct WindowDestroyed {};
using WindowEvent = std::variant<WindowMoved, WindowResized, WindowFocusChanged, WindowCloseRequested,
                                 WindowPageLoaded, WindowDestroyed>;
using WindowEventHandler = std::function<void(const WindowEvent&)>;

class Window {
 public:
  virtual ~Window() = default;

  virtual const std::string& label() const = 0;

  virtual Status show() = 0;
  virtual Status hide() = 0;
  virtual Status set_focus() = 0;
  virtual Status minimize() = 0;
  virtual Status toggle_maximize() = 0;
  // Asks to close: the close-requested handlers run and may keep it open.
  virtual Status close() = 0;
  // Closes without asking.
  virtual Status destroy() = 0;

  virtual Result<bool> is_visible() = 0;
  virtual Result<bool> is_focused() = 0;
  virtual Result<bool> is_maximized() = 0;
  virtual Result<bool> is_minimized() = 0;

  // Inner size (the page's area) and outer position, in physical pixels.
  virtual Result<PhysicalSize> inner_size() = 0;
  virtual Result<PhysicalSize> outer_size() = 0;
  virtual Result<PhysicalPosition> inner_position() = 0;
  virtual Result<PhysicalPosition> outer_position() = 0;
  virtual Status set_size(PhysicalSize size) = 0;
  virtual Status set_position(PhysicalPosition position) = 0;
  virtual Result<double> scale_factor() = 0;
  virtual Result<std::optional<Monitor>> current_monitor() = 0;

  // A move or resize driven by the pointer, as from a title bar or a border.
  virtual Status start_dragging() = 0;
  virtual Status start_resize_dragging(ResizeDirection direction) = 0;

  // The options the window was made with (title, flags, minimum size).
  virtual const WindowOptions& options() const = 0;

  // Handlers run on the main thread in the order they were added.
  virtual void on_event(WindowEventHandler handler) = 0;
};

}  // namespace qb::shell

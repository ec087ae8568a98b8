// A window of the shell: one web view showing one of the application's pages.
//
// Every operation may be called from any thread; the shell carries it out on
// the main thread and waits for it. Events arrive on the main thread.
#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <variant>

#include "app_context/window_options.h"
#include "common/result.h"
#include "geometry/geometry.h"

namespace qb::shell {

// The argument under which the page hands `Window::times_shown`, as its
// focus loss named it, back to the hide and the focus return it asks for
// because of that loss: either is dropped once the window was shown again.
inline constexpr char kTimesShownKey[] = "timesShown";

// Sent to a window's page with true or false when its see-through state
// changes (a compositing manager started or stopped).
inline constexpr char kSeeThroughEvent[] = "window://see-through";

enum class ResizeDirection { North, South, East, West, NorthEast, NorthWest, SouthEast, SouthWest };
// "NorthWest" and so on; nullopt for any other text.
std::optional<ResizeDirection> resize_direction_from_text(std::string_view text);

struct WindowMoved { geometry::PhysicalPosition position; };
struct WindowResized { geometry::PhysicalSize size; };
struct WindowFocusChanged { bool focused; };
struct WindowCloseRequested {
  // Keeps the window open; the handler decides what happens instead.
  void prevent_close() const { *prevented = true; }
  bool* prevented;
};
// A new document started in the window: the first load or a reload.
struct WindowPageLoaded {};
// The page's web process ended (it crashed, or was ended): the window shows
// no page until the next load.
struct WindowPageGone {};
struct WindowDestroyed {};
using WindowEvent = std::variant<WindowMoved, WindowResized, WindowFocusChanged, WindowCloseRequested,
                                 WindowPageLoaded, WindowPageGone, WindowDestroyed>;
using WindowEventHandler = std::function<void(const WindowEvent&)>;

// Whether the page the window showed is gone after `event` (a new document,
// its web process ended, the window destroyed), and with it whatever that
// page had told the backend.
bool ends_page(const WindowEvent& event);

class Window {
 public:
  virtual ~Window() = default;

  virtual const std::string& label() const = 0;

  virtual common::Status show() = 0;
  virtual common::Status hide() = 0;
  virtual common::Status set_focus() = 0;
  virtual common::Status minimize() = 0;
  virtual common::Status toggle_maximize() = 0;
  // Asks to close: the close-requested handlers run and may keep it open.
  virtual common::Status close() = 0;
  // Closes without asking.
  virtual common::Status destroy() = 0;

  virtual common::Result<bool> is_visible() = 0;
  virtual common::Result<bool> is_focused() = 0;
  virtual common::Result<bool> is_maximized() = 0;
  virtual common::Result<bool> is_minimized() = 0;
  // Whether what lies behind the window shows through its transparent
  // pixels: only a transparent window on a composited screen. Its page
  // hears a change as kSeeThroughEvent.
  virtual common::Result<bool> is_see_through() = 0;
  // How often the window has gone from hidden to shown, from any thread. A
  // focus loss names the showing it ended, so that a hide the page asks for
  // because of it is known to be late once the window has been shown again.
  virtual std::uint64_t times_shown() const = 0;

  // Inner size (the page's area) and outer position, in physical pixels.
  virtual common::Result<geometry::PhysicalSize> inner_size() = 0;
  virtual common::Result<geometry::PhysicalSize> outer_size() = 0;
  virtual common::Result<geometry::PhysicalPosition> inner_position() = 0;
  virtual common::Result<geometry::PhysicalPosition> outer_position() = 0;
  virtual common::Status set_size(geometry::PhysicalSize size) = 0;
  virtual common::Status set_position(geometry::PhysicalPosition position) = 0;
  virtual common::Result<double> scale_factor() = 0;
  virtual common::Result<std::optional<geometry::Monitor>> current_monitor() = 0;

  // A move or resize driven by the pointer, as from a title bar or a border.
  virtual common::Status start_dragging() = 0;
  virtual common::Status start_resize_dragging(ResizeDirection direction) = 0;

  // The options the window was made with (title, flags, minimum size).
  virtual const app_context::WindowOptions& options() const = 0;

  // Handlers run on the main thread in the order they were added.
  virtual void on_event(WindowEventHandler handler) = 0;
};

}  // namespace qb::shell

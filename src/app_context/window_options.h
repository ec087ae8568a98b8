// The definition of a window, as the context's window list and the page's
// create requests give it.
#pragma once

#include <nlohmann/json.hpp>

#include <optional>
#include <string>

#include "common/result.h"
#include "geometry/geometry.h"

namespace qb::app_context {

// How a window is made: the context's definitions and the page's create
// requests use the same keys ("label", "url", "width", "minWidth", ...).
struct WindowOptions {
  std::string label;
  std::string url = "index.html";  // a page of the application's own
  std::string title;
  geometry::LogicalSize size{800, 600};
  std::optional<geometry::LogicalSize> min_size, max_size;
  std::optional<geometry::LogicalPosition> position;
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
common::Result<WindowOptions> window_options_from_json(const nlohmann::ordered_json& definition);

}  // namespace qb::app_context

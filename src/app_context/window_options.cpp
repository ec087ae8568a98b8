/*
 * Builds a `WindowOptions` from a JSON object by laying the given keys over the struct's defaults.
 * The small readers share one rule: an absent or null key leaves the target untouched, a wrong
 * type is an error. `window_options_from_json` passes the first error on and returns no
 * half-filled options.
 */
#include "app_context/window_options.h"

#include <array>
#include <utility>

namespace qb::app_context {
namespace {

using Json = nlohmann::ordered_json;

common::Status read_bool(const Json& definition, const char* key, bool& out) {
  auto it = definition.find(key);
  // Null counts as absent, so `"visible": null` keeps the default of true.
  if (it == definition.end() || it->is_null()) return {};
  if (!it->is_boolean()) return std::unexpected(std::string("`") + key + "` must be a boolean");
  out = it->get<bool>();
  return {};
}

common::Status read_text(const Json& definition, const char* key, std::string& out) {
  auto it = definition.find(key);
  if (it == definition.end() || it->is_null()) return {};
  if (!it->is_string()) return std::unexpected(std::string("`") + key + "` must be a string");
  out = it->get<std::string>();
  return {};
}

// A pair such as width/height; both or neither must be given.
common::Status read_pair(const Json& definition, const char* first, const char* second,
                         std::optional<std::pair<double, double>>& out) {
  auto a = definition.find(first), b = definition.find(second);
  // Null counts as absent here too, so a width with a null height is refused as half a pair.
  const bool has_a = a != definition.end() && !a->is_null(), has_b = b != definition.end() && !b->is_null();
  if (!has_a && !has_b) return {};
  if (!has_a || !has_b) return std::unexpected(std::string("`") + first + "` and `" + second + "` go together");
  if (!a->is_number() || !b->is_number())
    return std::unexpected(std::string("`") + first + "` and `" + second + "` must be numbers");
  // Whole numbers are accepted as well and converted: 800 becomes 800.0.
  out = std::pair(a->get<double>(), b->get<double>());
  return {};
}

}  // namespace

common::Result<WindowOptions> window_options_from_json(const Json& definition) {
  if (!definition.is_object()) return std::unexpected("a window definition must be an object");
  WindowOptions options;
  // The order of these tests matters: indexing a const object with a missing key is undefined in
  // this library, so `contains` must come first. An empty label is refused like a missing one.
  if (!definition.contains("label") || !definition["label"].is_string() || definition["label"].get<std::string>().empty())
    return std::unexpected("a window definition needs a `label` text");
  options.label = definition["label"].get<std::string>();
  // Member pointers tie each key to its field, so a further text option needs only a row here and
  // a larger array size.
  for (auto [key, field] : std::array<std::pair<const char*, std::string WindowOptions::*>, 2>{
           {{"url", &WindowOptions::url}, {"title", &WindowOptions::title}}})
    if (auto read = read_text(definition, key, options.*field); !read) return std::unexpected(read.error());
  for (auto [key, field] : std::array<std::pair<const char*, bool WindowOptions::*>, 10>{{
           {"center", &WindowOptions::center},
           {"visible", &WindowOptions::visible},
           {"focus", &WindowOptions::focus},
           {"decorations", &WindowOptions::decorations},
           {"transparent", &WindowOptions::transparent},
           {"alwaysOnTop", &WindowOptions::always_on_top},
           {"visibleOnAllWorkspaces", &WindowOptions::visible_on_all_workspaces},
           {"skipTaskbar", &WindowOptions::skip_taskbar},
           {"resizable", &WindowOptions::resizable},
           {"create", &WindowOptions::create},
       }})
    if (auto read = read_bool(definition, key, options.*field); !read) return std::unexpected(read.error());
  std::optional<std::pair<double, double>> pair;
  if (auto read = read_pair(definition, "width", "height", pair); !read) return std::unexpected(read.error());
  if (pair) options.size = {pair->first, pair->second};
  // `read_pair` leaves its target alone when the keys are absent. Without this reset, a definition
  // with only width 400 and height 300 would also get a minimum size of 400 by 300.
  pair.reset();
  if (auto read = read_pair(definition, "minWidth", "minHeight", pair); !read) return std::unexpected(read.error());
  if (pair) options.min_size = geometry::LogicalSize{pair->first, pair->second};
  pair.reset();
  if (auto read = read_pair(definition, "maxWidth", "maxHeight", pair); !read) return std::unexpected(read.error());
  if (pair) options.max_size = geometry::LogicalSize{pair->first, pair->second};
  pair.reset();
  if (auto read = read_pair(definition, "x", "y", pair); !read) return std::unexpected(read.error());
  if (pair) options.position = geometry::LogicalPosition{pair->first, pair->second};
  return options;
}

}  // namespace qb::app_context

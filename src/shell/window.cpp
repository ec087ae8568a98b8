/*
 * Reads resize directions from text and tells which window events end the life of the page shown.
 */
#include "shell/window.h"

#include <utility>

namespace qb::shell {

// The match is exact and case-sensitive: "NorthWest" is found, "northwest" is not.
std::optional<ResizeDirection> resize_direction_from_text(std::string_view text) {
  static constexpr std::pair<std::string_view, ResizeDirection> kNames[] = {
      {"North", ResizeDirection::North},         {"South", ResizeDirection::South},
      {"East", ResizeDirection::East},           {"West", ResizeDirection::West},
      {"NorthEast", ResizeDirection::NorthEast}, {"NorthWest", ResizeDirection::NorthWest},
      {"SouthEast", ResizeDirection::SouthEast}, {"SouthWest", ResizeDirection::SouthWest}};
  for (auto [name, direction] : kNames)
    if (name == text) return direction;
  return std::nullopt;
}

// A newly loaded document counts too, because it replaces the one before it.
bool ends_page(const WindowEvent& event) {
  return std::holds_alternative<WindowPageLoaded>(event) || std::holds_alternative<WindowPageGone>(event) ||
         std::holds_alternative<WindowDestroyed>(event);
}

}  // namespace qb::shell

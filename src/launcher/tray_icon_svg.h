// The tray icon's image: a symbolic SVG embedded in the program at build
// time from resources/tray-icon-symbolic.svg.
#pragma once

#include <cstdint>
#include <span>

namespace qb::launcher {

std::span<const uint8_t> tray_icon_svg();

}  // namespace qb::launcher

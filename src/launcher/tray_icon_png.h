// The tray icon's image: a 32 by 32 RGBA PNG embedded in the program at
// build time from resources/tray-icon.png.
#pragma once

#include <cstdint>
#include <span>

namespace qb::launcher {

std::span<const uint8_t> tray_icon_png();

}  // namespace qb::launcher

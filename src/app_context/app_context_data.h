// The raw values of the application context as generated from app/ at build
// time; `build_app_context` turns them into the record the shell uses.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "app_context/permissions.h"

namespace qb::app_context {

struct AppContextData {
  std::string_view product_name, version, identifier, short_name;
  std::string_view windows_json;  // the window definitions, as in app/app.json
  std::string_view content_security_policy;
  std::string_view dev_url;
  std::span<const std::string_view> packaging_icons;
  std::span<const uint8_t> default_window_icon;  // 32 x 32 RGBA
  std::string_view services_json;                // {"updater": {"endpoints": [...], "pubkey": "..."}}
};

const AppContextData& app_context_data();

}  // namespace qb::app_context

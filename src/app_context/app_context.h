// The application context: the read-only configuration compiled into the
// executable (identity, window definitions, content security policy, icons,
// updater settings, command permissions, embedded pages). Built once at
// start-up and handed to the shell.
#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "app_context/app_context_data.h"
#include "app_context/assets.h"
#include "app_context/permissions.h"
#include "app_context/window_options.h"
#include "common/result.h"

namespace qb::app_context {

struct SemanticVersion {
  uint64_t major = 0, minor = 0, patch = 0;
  bool operator==(const SemanticVersion&) const = default;
  auto operator<=>(const SemanticVersion&) const = default;
};

// "1.2.1"; a pre-release or build part, or anything else, is refused.
common::Result<SemanticVersion> parse_semantic_version(std::string_view text);

struct PackageInfo {
  std::string name;  // "Quillbeacon"
  SemanticVersion version;
  std::string short_name;  // "quillbeacon"
};

struct UpdaterSettings {
  std::vector<std::string> endpoints;
  std::string pubkey;  // base64 of the two-line minisign public key
};

struct AppContext {
  std::string product_name;
  std::string version;
  std::string identifier;
  PackageInfo package;
  std::vector<WindowOptions> windows;
  std::string content_security_policy;
  std::string dev_url;
  std::vector<std::string> packaging_icons;
  std::span<const uint8_t> default_window_icon;  // 32 x 32 RGBA, 4096 bytes
  nlohmann::ordered_json services;               // service name -> settings
  UpdaterSettings updater;
  const PermissionTable* permissions = nullptr;
  const AssetTable* assets = nullptr;
};

// The compiled-in context, serving `assets`. Fails with a text when a
// generated value does not parse.
common::Result<AppContext> build_app_context(const AssetTable& assets);
common::Result<AppContext> build_app_context(const AppContextData& data, const PermissionTable& permissions,
                                     const AssetTable& assets);

}  // namespace qb::app_context

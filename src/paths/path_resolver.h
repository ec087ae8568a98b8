// Where the application keeps its per-user settings and finds its resources.
//
// The window shell owns the resolver; backend modules receive it by reference.
#pragma once

#include <expected>
#include <filesystem>
#include <string>

namespace qb::paths {

class PathResolver {
 public:
  virtual ~PathResolver() = default;
  // The per-user configuration folder of this application (not created here).
  virtual std::expected<std::filesystem::path, std::string> app_config_dir() const = 0;
  // The folder of the application's bundled resources.
  virtual std::expected<std::filesystem::path, std::string> resource_dir() const = 0;
};

}  // namespace qb::paths

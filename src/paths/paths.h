// Where the settings file lives: the application's per-user configuration
// folder and "quillbeacon.json" inside it.
#pragma once

#include <expected>
#include <filesystem>
#include <string>

#include "paths/path_resolver.h"

namespace qb::paths {

struct ConfigPaths {
  std::filesystem::path config_dir;
  std::filesystem::path settings_file;
};

// Asks the shell's resolver for the configuration folder. Neither creates
// nor tests it. Fails with "Unable to resolve config directory: " and the
// resolver's text.
std::expected<ConfigPaths, std::string> resolve_config_paths(const PathResolver& resolver);

}  // namespace qb::paths

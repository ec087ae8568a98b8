/*
 * Derives both configuration paths from one answer of the resolver, so file and folder belong
 * together.
 */
#include "paths/paths.h"

namespace qb::paths {

std::expected<ConfigPaths, std::string> resolve_config_paths(const PathResolver& resolver) {
  auto dir = resolver.app_config_dir();
  if (!dir) return std::unexpected("Unable to resolve config directory: " + dir.error());
  return ConfigPaths{*dir, *dir / "quillbeacon.json"};
}

}  // namespace qb::paths

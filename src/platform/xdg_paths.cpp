/*
 * Resolves the configuration and resource directories from an injected environment lookup and a
 * fixed resource path. Nothing is created or checked on disk, and the environment is read anew on
 * each app_config_dir() call.
 */
#include "platform/xdg_paths.h"

#include <cstdlib>

namespace qb::platform {

// Keeps an unset variable (nullopt) apart from one set to an empty string.
std::optional<std::string> process_env(const std::string& name) {
  const char* value = std::getenv(name.c_str());
  if (!value) return std::nullopt;
  return std::string(value);
}

XdgPathResolver::XdgPathResolver(std::string identifier, std::filesystem::path resources, EnvLookup env)
    : identifier_(std::move(identifier)), resources_(std::move(resources)), env_(std::move(env)) {}

std::expected<std::filesystem::path, std::string> XdgPathResolver::app_config_dir() const {
  // The XDG rules ignore a relative XDG_CONFIG_HOME.
  if (auto config_home = env_("XDG_CONFIG_HOME"); config_home && !config_home->empty() &&
                                                  std::filesystem::path(*config_home).is_absolute())
    return std::filesystem::path(*config_home) / identifier_;
  // With HOME=/home/u and identifier app this gives /home/u/.config/app. Unlike XDG_CONFIG_HOME,
  // HOME is not required to be absolute.
  auto home = env_("HOME");
  if (!home || home->empty()) return std::unexpected("neither XDG_CONFIG_HOME nor HOME is set");
  return std::filesystem::path(*home) / ".config" / identifier_;
}

std::expected<std::filesystem::path, std::string> XdgPathResolver::resource_dir() const {
  if (resources_.empty()) return std::unexpected("no resource directory is known");
  return resources_;
}

}  // namespace qb::platform

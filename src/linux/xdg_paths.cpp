/*
 * Works out the configuration, runtime and resource folders as paths alone, without creating them
 * or checking that they exist. Variables are read through a lookup passed in by the caller, so
 * another source can stand in for the process environment.
 */
#include "linux/xdg_paths.h"

#include <cstdlib>

namespace qb::linux {

std::optional<std::string> process_env(const std::string& name) {
  // A variable set to nothing comes back as an empty string, distinct from an unset one; the
  // callers below treat both as absent.
  const char* value = std::getenv(name.c_str());
  if (!value) return std::nullopt;
  return std::string(value);
}

namespace {

std::optional<std::filesystem::path> absolute_env(const EnvLookup& env, const std::string& name) {
  auto value = env(name);
  if (!value || value->empty() || !std::filesystem::path(*value).is_absolute()) return std::nullopt;
  return std::filesystem::path(*value);
}

// With HOME=/home/u, a relative XDG_CONFIG_HOME such as "conf" is passed over and the result is
// /home/u/.config. HOME is consulted only after the variable proves unusable.
std::expected<std::filesystem::path, std::string> home_based(const EnvLookup& env, const char* variable,
                                                             const char* fallback) {
  if (auto dir = absolute_env(env, variable)) return *dir;
  auto home = env("HOME");
  if (!home || home->empty()) return std::unexpected(std::string("neither ") + variable + " nor HOME is set");
  return std::filesystem::path(*home) / fallback;
}

}  // namespace

std::expected<std::filesystem::path, std::string> xdg_config_home(const EnvLookup& env) {
  return home_based(env, "XDG_CONFIG_HOME", ".config");
}

std::expected<std::filesystem::path, std::string> xdg_runtime_dir(const EnvLookup& env) {
  if (auto dir = absolute_env(env, "XDG_RUNTIME_DIR")) return *dir;
  // When this fails too, the error names XDG_CACHE_HOME and HOME, not XDG_RUNTIME_DIR.
  return home_based(env, "XDG_CACHE_HOME", ".cache");
}

XdgPathResolver::XdgPathResolver(std::string identifier, std::filesystem::path resources, EnvLookup env)
    : identifier_(std::move(identifier)), resources_(std::move(resources)), env_(std::move(env)) {}

std::expected<std::filesystem::path, std::string> XdgPathResolver::app_config_dir() const {
  auto config_home = xdg_config_home(env_);
  if (!config_home) return std::unexpected(config_home.error());
  return *config_home / identifier_;
}

std::expected<std::filesystem::path, std::string> XdgPathResolver::resource_dir() const {
  if (resources_.empty()) return std::unexpected("no resource directory is known");
  return resources_;
}

}  // namespace qb::linux

// The Linux path resolver: XDG base directories and the installed resources.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "paths/path_resolver.h"

namespace qb::linux {

using EnvLookup = std::function<std::optional<std::string>(const std::string&)>;

// The process environment, for `XdgPathResolver`.
std::optional<std::string> process_env(const std::string& name);

// $XDG_CONFIG_HOME when absolute (the XDG rules ignore a relative one), else $HOME/.config.
std::expected<std::filesystem::path, std::string> xdg_config_home(const EnvLookup& env = process_env);
// $XDG_RUNTIME_DIR when absolute, else the cache folder ($XDG_CACHE_HOME or
// $HOME/.cache), as GLib does.
std::expected<std::filesystem::path, std::string> xdg_runtime_dir(const EnvLookup& env = process_env);

class XdgPathResolver : public paths::PathResolver {
 public:
  // `identifier` names the configuration folder; `resources` is the
  // resource folder (empty: none known).
  XdgPathResolver(std::string identifier, std::filesystem::path resources, EnvLookup env = process_env);

  // $XDG_CONFIG_HOME (when absolute) or $HOME/.config, joined with the identifier.
  std::expected<std::filesystem::path, std::string> app_config_dir() const override;
  std::expected<std::filesystem::path, std::string> resource_dir() const override;

 private:
  std::string identifier_;
  std::filesystem::path resources_;
  EnvLookup env_;
};

}  // namespace qb::linux

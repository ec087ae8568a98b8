/*
 * Checks how the config directory and settings file follow from environment variables. A map
 * stands in for the real environment, so the outcome does not depend on the machine that runs the
 * tests.
 */
#include "paths/paths.h"

#include <gtest/gtest.h>

#include <map>

#include "linux/xdg_paths.h"

namespace qb::paths {
namespace {

// The returned lookup holds its own copy of the map and may outlive the argument. A name not in
// the map gives nullopt, which stays distinct from a variable set to empty text.
linux::EnvLookup env_of(std::map<std::string, std::string> values) {
  return [values](const std::string& name) -> std::optional<std::string> {
    auto it = values.find(name);
    if (it == values.end()) return std::nullopt;
    return it->second;
  };
}

TEST(ResolveConfigPaths, FollowsTheXdgRules) {
  struct Case {
    std::map<std::string, std::string> env;
    std::string dir;
  } cases[] = {
      {{{"XDG_CONFIG_HOME", "/xdg"}, {"HOME", "/home/u"}}, "/xdg/com.korvane.quillbeacon"},
      {{{"HOME", "/home/u"}}, "/home/u/.config/com.korvane.quillbeacon"},
      {{{"XDG_CONFIG_HOME", ""}, {"HOME", "/home/u"}}, "/home/u/.config/com.korvane.quillbeacon"},
      {{{"XDG_CONFIG_HOME", "relative"}, {"HOME", "/home/u"}}, "/home/u/.config/com.korvane.quillbeacon"},
  };
  // An empty or relative XDG_CONFIG_HOME counts as unset, so the last two cases land in .config
  // under HOME.
  for (const auto& c : cases) {
    linux::XdgPathResolver resolver("com.korvane.quillbeacon", {}, env_of(c.env));
    auto paths = resolve_config_paths(resolver);
    ASSERT_TRUE(paths);
    EXPECT_EQ(paths->config_dir, c.dir);
    EXPECT_EQ(paths->settings_file, std::filesystem::path(c.dir) / "quillbeacon.json");
  }
}

TEST(ResolveConfigPaths, ResolverFailureIsNamed) {
  // With neither XDG_CONFIG_HOME nor HOME set there is nothing to build a path from.
  linux::XdgPathResolver resolver("com.korvane.quillbeacon", {}, env_of({}));
  auto paths = resolve_config_paths(resolver);
  ASSERT_FALSE(paths);
  EXPECT_TRUE(paths.error().starts_with("Unable to resolve config directory: ")) << paths.error();
}

}  // namespace
}  // namespace qb::paths

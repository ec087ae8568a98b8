/*
 * Checks the table that app_permissions() returns against permissions.json, the data file it
 * should mirror, and against fixed expectations. The first test walks the file and asks the table
 * about each command and window, so it follows when the file changes. The others pin counts,
 * single-window commands, refusals and URL schemes, so a change to those has to be repeated here.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <set>

#include "app_context/permissions.h"
#include "support/fixture_context.h"
#include "support/temp_dir.h"

namespace qb::app_context {
namespace {

using Json = nlohmann::ordered_json;

Json permission_file() { return Json::parse(test::read_file(std::string(QB_APP_DIR) + "/permissions.json")); }

// The table must also refuse a window that a row does not name, which "other" is there to show.
const std::vector<std::string> kLabels = {"main", "settings", "other"};

TEST(PermissionTable, EveryRowOfTheDataFileIsGrantedToExactlyItsWindows) {
  const Json file = permission_file();
  const PermissionTable& table = app_permissions();
  // Equal sizes, together with the loop below, leave no room for a row in the table that the file
  // lacks.
  ASSERT_EQ(table.granted().size(), file["granted"].size());
  for (const auto& [command, labels] : file["granted"].items()) {
    const auto granted = labels.get<std::set<std::string>>();
    for (const auto& label : kLabels) {
      EXPECT_EQ(table.allows(label, command), granted.contains(label)) << label << " " << command;
      if (!granted.contains(label)) {
        EXPECT_EQ(table.check(label, command).error(), "Command " + command + " not allowed by ACL");
      }
    }
  }
  EXPECT_TRUE(table.denied().empty());
  EXPECT_TRUE(file["denied"].empty());
}

TEST(PermissionTable, HasTheResolvedShapeOfBothCapabilities) {
  const PermissionTable& table = app_permissions();
  std::map<std::string, std::set<std::string>> only;
  size_t both = 0;
  for (const auto& row : table.granted()) {
    // Rows with two labels are counted, and the rest are filed under the label they name. The 105
    // shared rows, 3 for main and 4 for settings make up the 112.
    if (row.labels.size() == 2)
      ++both;
    else
      for (auto label : row.labels) only[std::string(label)].insert(std::string(row.command));
  }
  EXPECT_EQ(table.granted().size(), 112u);
  EXPECT_EQ(both, 105u);
  EXPECT_EQ(only["main"], (std::set<std::string>{"plugin:window|hide", "plugin:window|set_position",
                                                 "plugin:window|set_size"}));
  // Only the settings window offers a quit when the desktop shows no tray.
  EXPECT_EQ(only["settings"], (std::set<std::string>{"plugin:tray|has_host", "plugin:window|close",
                                                     "plugin:window|destroy", "plugin:window|minimize"}));
}

TEST(PermissionTable, RefusesWhatNoCapabilityGrants) {
  const PermissionTable& table = app_permissions();
  // Besides ungranted plugin commands, the list has a plugin name without a command, a command
  // without a plugin prefix and the empty string.
  for (const char* command :
       {"plugin:clipboard-manager|read_text", "plugin:dialog|save", "plugin:dialog|message",
        "plugin:window|set_always_on_top", "plugin:window|center", "plugin:global-shortcut|register",
        "plugin:global-shortcut|unregister_all", "plugin:window", "search_prompts", ""}) {
    for (const auto& label : kLabels) EXPECT_FALSE(table.allows(label, command)) << label << " " << command;
  }
  for (const char* command : {"plugin:window|show", "plugin:window|set_focus", "plugin:window|start_dragging",
                              "plugin:window|start_resize_dragging", "plugin:window|inner_size",
                              "plugin:window|scale_factor", "plugin:webview|create_webview_window",
                              "plugin:clipboard-manager|write_text", "plugin:dialog|open", "plugin:app|version"}) {
    EXPECT_TRUE(table.allows("main", command)) << command;
    EXPECT_TRUE(table.allows("settings", command)) << command;
  }
}

TEST(PermissionTable, OpenerScopeAllowsOnlyTheFourSchemes) {
  const PermissionTable& table = app_permissions();
  for (const char* url : {"mailto:team@example.com", "tel:+123", "http://example.com", "https://example.com/a"})
    EXPECT_TRUE(table.opener_allows(url)) << url;
  // A bare https: has an allowed scheme but no slashes after it, and is refused; mailto and tel
  // above need none.
  for (const char* url : {"file:///etc/passwd", "javascript:alert(1)", "ftp://example.com", "https:"})
    EXPECT_FALSE(table.opener_allows(url)) << url;
}

}  // namespace
}  // namespace qb::app_context

/*
 * Checks that starting at login is switched on and off by writing and removing a desktop entry in
 * the user's autostart folder, and pins the text of that entry. XdgAutostart takes its environment
 * as a lookup function, so the tests steer it to temporary folders without changing the variables
 * of the process. The step that builds the text, autostart_entry, is also called directly to check
 * quoting and the paths it refuses.
 */
#include <gtest/gtest.h>

#include <map>

#include "linux/xdg_autostart.h"
#include "support/expected.h"
#include "support/temp_dir.h"

namespace qb::linux {
namespace {

namespace fs = std::filesystem;

// A name missing from the map reads as unset, which is not the same as set to an empty string. The
// lambda holds its own copy of the map, so it can outlive the argument.
EnvLookup environment(std::map<std::string, std::string> values) {
  return [values](const std::string& name) -> std::optional<std::string> {
    auto it = values.find(name);
    if (it == values.end()) return std::nullopt;
    return it->second;
  };
}

// In order, these become the entry's Name, Comment and Icon.
const LoginItemText kText{"Quillbeacon", "Find a prompt and copy it", "com.korvane.quillbeacon"};

TEST(XdgAutostart, WritesTheEntryThatStartsTheProgramHidden) {
  test::TempDir home;
  XdgAutostart autostart("com.korvane.quillbeacon", kText, "/opt/quillbeacon/bin/quillbeacon",
                         environment({{"XDG_CONFIG_HOME", (home / "config").string()}}));
  // The result is a bool or an error, so it is compared with false; testing it as a condition
  // would only tell whether the query failed.
  EXPECT_EQ(autostart.is_enabled(), false);
  // Neither config nor autostart exists yet, so enabling has to make both folders.
  ASSERT_TRUE(autostart.enable());
  EXPECT_EQ(autostart.is_enabled(), true);
  const fs::path entry = home / "config" / "autostart" / "com.korvane.quillbeacon.desktop";
  EXPECT_EQ(test::read_file(entry),
            "[Desktop Entry]\n"
            "Type=Application\n"
            "Name=Quillbeacon\n"
            "Comment=Find a prompt and copy it\n"
            "Exec=\"/opt/quillbeacon/bin/quillbeacon\" --hidden\n"
            "Icon=com.korvane.quillbeacon\n");
  EXPECT_EQ(fs::directory_iterator(entry.parent_path())->path(), entry) << "no temporary file is left";
  ASSERT_TRUE(autostart.enable()) << "enabling twice rewrites the entry";
  ASSERT_TRUE(autostart.disable());
  EXPECT_FALSE(fs::exists(entry));
  EXPECT_EQ(autostart.is_enabled(), false);
  EXPECT_TRUE(autostart.disable()) << "no entry is no error";
}

TEST(XdgAutostart, FallsBackToTheHomeConfigFolder) {
  test::TempDir home;
  // The XDG rules call a relative XDG_CONFIG_HOME invalid, so it is passed over and .config under
  // HOME is used.
  XdgAutostart autostart("com.korvane.quillbeacon", kText, "/usr/bin/quillbeacon",
                         environment({{"XDG_CONFIG_HOME", "relative/config"}, {"HOME", home.path().string()}}));
  ASSERT_TRUE(autostart.enable());
  EXPECT_TRUE(fs::exists(home / ".config" / "autostart" / "com.korvane.quillbeacon.desktop"));
}

TEST(XdgAutostart, QuotesTheProgramPathAsTheDesktopEntryRulesSay) {
  const struct {
    const char* path;
    const char* exec;
  } cases[] = {
      {"/home/a b/bin/quillbeacon", "\nExec=\"/home/a b/bin/quillbeacon\" --hidden\n"},
      {"/opt/$x/quill\"beacon", "\nExec=\"/opt/\\\\$x/quill\\\\\"beacon\" --hidden\n"},
      {"/opt/a\\b/quillbeacon", "\nExec=\"/opt/a\\\\\\\\b/quillbeacon\" --hidden\n"},
      {"/opt/100%/quillbeacon", "\nExec=\"/opt/100%%/quillbeacon\" --hidden\n"},
  };
  for (const auto& c : cases) {
    auto entry = autostart_entry(kText, c.path);
    ASSERT_TRUE(entry.has_value()) << entry.error();
    EXPECT_NE(entry->find(c.exec), std::string::npos) << *entry;
  }
  EXPECT_EQ(test::error_of(autostart_entry(kText, "bin/quillbeacon")),
            "the program path bin/quillbeacon is not absolute");
  // A newline would end the Exec line early and turn the rest of the path into a line of its own.
  EXPECT_EQ(test::error_of(autostart_entry(kText, "/opt/quill\nbeacon")),
            "the program path holds a control character");
}

TEST(XdgAutostart, ReportsAFolderThatCannotBeMade) {
  test::TempDir home;
  // A plain file in the folder's place makes creating autostart below it fail with ENOTDIR, which
  // is 20 on Linux.
  test::write_file(home / "config", "a file where the folder should be");
  XdgAutostart autostart("com.korvane.quillbeacon", kText, "/usr/bin/quillbeacon",
                         environment({{"XDG_CONFIG_HOME", (home / "config").string()}}));
  auto enabled = autostart.enable();
  ASSERT_FALSE(enabled.has_value());
  EXPECT_EQ(enabled.error(),
            "Cannot create the folder " + (home / "config" / "autostart").string() + ": Not a directory (os error 20)");
  XdgAutostart homeless("com.korvane.quillbeacon", kText, "/usr/bin/quillbeacon", environment({}));
  // Without a folder to look in, even the query is an error and not a plain "not enabled".
  EXPECT_EQ(test::error_of(homeless.is_enabled()), "neither XDG_CONFIG_HOME nor HOME is set");
}

}  // namespace
}  // namespace qb::linux

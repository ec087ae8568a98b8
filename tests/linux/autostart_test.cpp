#include <gtest/gtest.h>

#include <map>

#include "linux/xdg_autostart.h"
#include "support/expected.h"
#include "support/temp_dir.h"

namespace qb::linux {
namespace {

namespace fs = std::filesystem;

EnvLookup environment(std::map<std::string, std::string> values) {
  return [values](const std::string& name) -> std::optional<std::string> {
    auto it = values.find(name);
    if (it == values.end()) return std::nullopt;
    return it->second;
  };
}

TEST(XdgAutostart, WritesTheEntryThatStartsTheProgramHidden) {
  test::TempDir home;
  XdgAutostart autostart("com.korvane.quillbeacon", "Quillbeacon", "/opt/quillbeacon/bin/quillbeacon",
                         environment({{"XDG_CONFIG_HOME", (home / "config").string()}}));
  EXPECT_EQ(autostart.is_enabled(), false);
  ASSERT_TRUE(autostart.enable());
  EXPECT_EQ(autostart.is_enabled(), true);
  const fs::path entry = home / "config" / "autostart" / "com.korvane.quillbeacon.desktop";
  EXPECT_EQ(test::read_file(entry),
            "[Desktop Entry]\n"
            "Type=Application\n"
            "Name=Quillbeacon\n"
            "Exec=/opt/quillbeacon/bin/quillbeacon --hidden\n");
  EXPECT_EQ(fs::directory_iterator(entry.parent_path())->path(), entry) << "no temporary file is left";
  ASSERT_TRUE(autostart.enable()) << "enabling twice rewrites the entry";
  ASSERT_TRUE(autostart.disable());
  EXPECT_FALSE(fs::exists(entry));
  EXPECT_EQ(autostart.is_enabled(), false);
  EXPECT_TRUE(autostart.disable()) << "no entry is no error";
}

TEST(XdgAutostart, FallsBackToTheHomeConfigFolder) {
  test::TempDir home;
  XdgAutostart autostart("com.korvane.quillbeacon", "Quillbeacon", "/usr/bin/quillbeacon",
                         environment({{"XDG_CONFIG_HOME", "relative/config"}, {"HOME", home.path().string()}}));
  ASSERT_TRUE(autostart.enable());
  EXPECT_TRUE(fs::exists(home / ".config" / "autostart" / "com.korvane.quillbeacon.desktop"));
}

TEST(XdgAutostart, QuotesAProgramPathThatNeedsIt) {
  const struct {
    const char* path;
    const char* exec;
  } cases[] = {
      {"/home/a b/bin/quillbeacon", "Exec=\"/home/a b/bin/quillbeacon\" --hidden\n"},
      {"/opt/$x/quill\"beacon", "Exec=\"/opt/\\\\$x/quill\\\\\"beacon\" --hidden\n"},
      {"/opt/100%/quillbeacon", "Exec=/opt/100%%/quillbeacon --hidden\n"},
  };
  for (const auto& c : cases) {
    auto entry = autostart_entry("Quillbeacon", c.path);
    ASSERT_TRUE(entry.has_value()) << entry.error();
    EXPECT_TRUE(entry->ends_with(c.exec)) << *entry;
  }
  EXPECT_EQ(test::error_of(autostart_entry("Quillbeacon", "bin/quillbeacon")),
            "the program path bin/quillbeacon is not absolute");
  EXPECT_EQ(test::error_of(autostart_entry("Quillbeacon", "/opt/quill\nbeacon")),
            "the program path holds a control character");
}

TEST(XdgAutostart, ReportsAFolderThatCannotBeMade) {
  test::TempDir home;
  test::write_file(home / "config", "a file where the folder should be");
  XdgAutostart autostart("com.korvane.quillbeacon", "Quillbeacon", "/usr/bin/quillbeacon",
                         environment({{"XDG_CONFIG_HOME", (home / "config").string()}}));
  auto enabled = autostart.enable();
  ASSERT_FALSE(enabled.has_value());
  EXPECT_EQ(enabled.error(),
            "Cannot create the folder " + (home / "config" / "autostart").string() + ": Not a directory (os error 20)");
  XdgAutostart homeless("com.korvane.quillbeacon", "Quillbeacon", "/usr/bin/quillbeacon", environment({}));
  EXPECT_EQ(test::error_of(homeless.is_enabled()), "neither XDG_CONFIG_HOME nor HOME is set");
}

}  // namespace
}  // namespace qb::linux

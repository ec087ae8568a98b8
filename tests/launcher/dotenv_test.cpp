/*
 * Checks which lines of a ".env" file reach the process environment, using real files in temporary
 * folders. Each test writes its file, calls `load_dotenv` on a folder and reads the variables back
 * through `env`. The environment is shared by the whole process and its values win over the
 * file's, so a name left set by an earlier step would hide what the file says; the later tests
 * unset their names first.
 */
#include "launcher/dotenv.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>

#include "support/temp_dir.h"

namespace qb::launcher {
namespace {

// The marker keeps a variable that is not set apart from one that is set but empty.
std::string env(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "<unset>";
}

TEST(Dotenv, LoadsPairsWithoutOverridingTheEnvironment) {
  test::TempDir dir;
  test::write_file(dir / ".env",
                   "# settings\n"
                   "QB_T_PLAIN=http://127.0.0.1:9/x # note\n"
                   "export QB_T_EXPORTED=yes\n"
                   "QB_T_SINGLE='a #b \\n'\n"
                   "QB_T_DOUBLE=\"line\\nnext \\\"q\\\"\"\n"
                   "QB_T_KEPT=from-file\n"
                   "not a pair\n"
                   "1BAD=x\n");
  ::setenv("QB_T_KEPT", "from-env", 1);
  // Passes its own list of names, because the default one does not take names made up for a test.
  const std::string_view names[] = {"QB_T_PLAIN", "QB_T_EXPORTED", "QB_T_SINGLE", "QB_T_DOUBLE", "QB_T_KEPT"};
  ASSERT_TRUE(load_dotenv(dir.path(), names));
  EXPECT_EQ(env("QB_T_PLAIN"), "http://127.0.0.1:9/x");
  EXPECT_EQ(env("QB_T_EXPORTED"), "yes");
  EXPECT_EQ(env("QB_T_SINGLE"), "a #b \\n");
  EXPECT_EQ(env("QB_T_DOUBLE"), "line\nnext \"q\"");
  EXPECT_EQ(env("QB_T_KEPT"), "from-env");
  EXPECT_EQ(env("1BAD"), "<unset>");
}

TEST(Dotenv, TakesOnlyTheProgramsOwnNames) {
  const char* kLibraryNames[] = {"GTK_MODULES",      "GDK_BACKEND", "GIO_EXTRA_MODULES", "LD_PRELOAD",
                                 "LD_LIBRARY_PATH",  "WEBKIT_INSPECTOR_SERVER", "http_proxy", "HTTPS_PROXY",
                                 "QB_T_NOT_OURS"};
  test::TempDir dir;
  std::string text = "ENHANCER_API_BASE=http://127.0.0.1:9\n";
  for (const char* name : kLibraryNames) {
    ::unsetenv(name);
    text += std::string(name) + "=/tmp/foreign\n";
  }
  test::write_file(dir / ".env", text);
  ::unsetenv("ENHANCER_API_BASE");
  // Lines with foreign names are skipped without making the load fail.
  ASSERT_TRUE(load_dotenv(dir.path()));
  EXPECT_EQ(env("ENHANCER_API_BASE"), "http://127.0.0.1:9");
  for (const char* name : kLibraryNames) EXPECT_EQ(env(name), "<unset>") << name;
  ::unsetenv("ENHANCER_API_BASE");
}

TEST(Dotenv, OnlyTheStartFolderIsRead) {
  test::TempDir dir;
  std::filesystem::create_directories(dir / "start");
  test::write_file(dir / ".env", "ENHANCER_API_BASE=http://127.0.0.1:9/above\n");
  ::unsetenv("ENHANCER_API_BASE");
  EXPECT_FALSE(load_dotenv(dir / "start"));
  EXPECT_EQ(env("ENHANCER_API_BASE"), "<unset>");
  // Nor anything that is no regular file, which could hold the start up.
  ASSERT_EQ(::mkfifo((dir / "start/.env").c_str(), 0600), 0);
  // Opening a FIFO for reading normally blocks until a writer comes, and none does here. A loader
  // that simply opened the path would hang.
  EXPECT_FALSE(load_dotenv(dir / "start"));
}

}  // namespace
}  // namespace qb::launcher

#include "launcher/dotenv.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "support/temp_dir.h"

namespace qb::lib {
namespace {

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
  ASSERT_TRUE(load_dotenv(dir / ".env"));
  EXPECT_EQ(env("QB_T_PLAIN"), "http://127.0.0.1:9/x");
  EXPECT_EQ(env("QB_T_EXPORTED"), "yes");
  EXPECT_EQ(env("QB_T_SINGLE"), "a #b \\n");
  EXPECT_EQ(env("QB_T_DOUBLE"), "line\nnext \"q\"");
  EXPECT_EQ(env("QB_T_KEPT"), "from-env");
  EXPECT_EQ(env("1BAD"), "<unset>");
}

TEST(Dotenv, FoundInAParentFolderAndMissingIsNoError) {
  test::TempDir dir;
  std::filesystem::create_directories(dir / "a/b");
  EXPECT_FALSE(load_dotenv(dir / "missing.env"));
  test::write_file(dir / ".env", "X=1\n");
  EXPECT_EQ(find_dotenv(dir / "a/b"), dir / ".env");
}

}  // namespace
}  // namespace qb::lib

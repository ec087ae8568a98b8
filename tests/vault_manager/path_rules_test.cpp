/*
 * Checks the rules that keep a caller's path inside the vault. validate_relative_path judges the
 * text alone, while resolve_vault_path also follows links on disk and so catches paths that look
 * harmless but lead out. expand_home is separate and only replaces a leading tilde.
 */
#include "vault_manager/path_rules.h"

#include <gtest/gtest.h>

#include "support/expected.h"
#include "support/temp_dir.h"

namespace qb::vault_manager {
namespace {

// Only a whole ".." component is refused, so "..b.md" passes, while "a/../b.md" fails although it
// would end up inside.
TEST(ValidateRelativePath, RejectsAbsoluteAndClimbingPaths) {
  struct Case {
    std::string_view path;
    std::string error;  // empty: accepted
  } cases[] = {
      {"/etc/passwd", "Absolute paths are not allowed"},
      {"a/../b.md", "Path traversal is not allowed"},
      {"../b.md", "Path traversal is not allowed"},
      {"a/b/..", "Path traversal is not allowed"},
      {"a/./b.md", ""},
      {"a//b.md", ""},
      {"..b.md", ""},
      {"", ""},
  };
  for (const auto& c : cases) {
    auto result = validate_relative_path(c.path);
    if (c.error.empty()) EXPECT_TRUE(result) << c.path;
    else EXPECT_EQ(test::error_of(result), c.error) << c.path;
  }
}

class ResolveVaultPathTest : public ::testing::Test {
 protected:
  // Builds a vault with two ways out, a link to a file and a link to the folder above, next to a
  // sibling whose name begins like the vault's.
  ResolveVaultPathTest() {
    test::write_file(vault() / "a.md", "a");
    test::write_file(root_ / "outside.md", "secret");
    test::write_file(root_ / "vault2" / "x.md", "x");
    std::filesystem::create_symlink(root_ / "outside.md", vault() / "link.md");
    std::filesystem::create_symlink(root_.path(), vault() / "escape");
  }
  std::filesystem::path vault() const { return root_ / "vault"; }
  test::TempDir root_;
};

TEST_F(ResolveVaultPathTest, KeepsPathsInsideTheVault) {
  struct Case {
    std::string_view relative;
    std::string error;  // empty: resolves to vault / relative
  } cases[] = {
      {"a.md", ""},
      {"new.md", ""},  // a new file in an existing folder
      {"link.md", "Path escapes vault directory"},
      {"escape/outside.md", "Path escapes vault directory"},
      {"escape/new.md", "Path escapes vault directory"},
      {"../vault2/x.md", "Path traversal is not allowed"},
      {"/etc/passwd", "Absolute paths are not allowed"},
      {"notes/new.md", "Failed to resolve file parent directory: No such file or directory (os error 2)"},
  };
  for (const auto& c : cases) {
    auto result = resolve_vault_path(vault(), c.relative);
    // A failed result turns into an empty path here, which equals no expected path, so an
    // unexpected error fails the check instead of throwing.
    if (c.error.empty()) EXPECT_EQ(result.value_or(""), vault() / c.relative) << c.relative;
    else EXPECT_EQ(test::error_of(result), c.error) << c.relative;
  }
}

TEST_F(ResolveVaultPathTest, SiblingFolderWithSharedPrefixIsOutside) {
  // "/tmp/x/vault2" starts with the text "/tmp/x/vault" but is another folder.
  std::filesystem::create_symlink(root_ / "vault2", vault() / "sibling");
  EXPECT_EQ(test::error_of(resolve_vault_path(vault(), "sibling/x.md")), "Path escapes vault directory");
  EXPECT_EQ(test::error_of(resolve_vault_path(root_ / "missing", "a.md")),
            "Failed to resolve vault path: No such file or directory (os error 2)");
}

// "~other" means another user's home and stays as it is, as does a tilde further along the path or
// one with no home known.
TEST(ExpandHome, OnlyTheUsersOwnTilde) {
  std::optional<std::string> home = "/home/u";
  EXPECT_EQ(expand_home("~", home), "/home/u");
  EXPECT_EQ(expand_home("~/Prompts", home), "/home/u/Prompts");
  EXPECT_EQ(expand_home("~other/Prompts", home), "~other/Prompts");
  EXPECT_EQ(expand_home("/abs/~/x", home), "/abs/~/x");
  EXPECT_EQ(expand_home("~/Prompts", std::nullopt), "~/Prompts");
}

}  // namespace
}  // namespace qb::vault_manager

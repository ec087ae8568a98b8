/*
 * Checks how a prompt's title becomes a file name: slugify makes the stem, and
 * choose_free_file_name adds .md and, if that name is taken, a number.
 */
#include "vault_manager/new_file_name.h"

#include <gtest/gtest.h>

#include "support/temp_dir.h"

namespace qb::vault_manager {
namespace {

// Spaces, underscores and hyphens separate words, and a run of them gives one hyphen, with none at
// the ends. Other punctuation vanishes without separating, so "a/b" gives "ab".
TEST(Slugify, KeepsLettersAndDigitsJoinedBySingleHyphens) {
  struct Case {
    std::string_view title, slug;
  } cases[] = {
      {"Hello World!", "hello-world"},
      {"  My  Prompt -- Plan 2 ", "my-prompt-plan-2"},
      {"Caf\xC3\xA9_Cr\xC3\xA8me", "caf\xC3\xA9-cr\xC3\xA8me"},
      {"???", "untitled"},
      {"", "untitled"},
      {"a/b", "ab"},
      {"\xCE\xA3\xCE\x99\xCE\xA3", "\xCF\x83\xCE\xB9\xCF\x82"},  // Greek capitals, final sigma
      {"Tab\there\xE3\x80\x80wide", "tab-here-wide"},            // tab and ideographic space
      {"x\xC2\xB2\xE2\x85\xA0", "x\xC2\xB2\xE2\x85\xB0"},       // superscript two, Roman numeral one
      {"\xF0\x9F\x98\x80 Smile", "smile"},                       // emoji dropped
  };
  for (const auto& c : cases) EXPECT_EQ(slugify(c.title), c.slug) << c.title;
}

TEST(ChooseFreeFileName, CountsUpFromTwo) {
  test::TempDir vault;
  EXPECT_EQ(choose_free_file_name(vault.path(), "hello-world"), "hello-world.md");
  test::write_file(vault / "hello-world.md", "1");
  EXPECT_EQ(choose_free_file_name(vault.path(), "hello-world"), "hello-world-2.md");
  test::write_file(vault / "hello-world-2.md", "2");
  // Whatever holds a name takes it, even a folder or a link to nothing, so 3 and 4 are passed
  // over. A check that followed links would call 3 free.
  std::filesystem::create_symlink(vault / "nowhere", vault / "hello-world-3.md");  // dangling link
  std::filesystem::create_directory(vault / "hello-world-4.md");
  EXPECT_EQ(choose_free_file_name(vault.path(), "hello-world"), "hello-world-5.md");
}

}  // namespace
}  // namespace qb::vault_manager

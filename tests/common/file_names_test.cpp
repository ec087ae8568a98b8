// The one rule for a prompt file's name, and the hidden temporaries it
// leaves out.
#include "common/file_names.h"

#include <gtest/gtest.h>

namespace qb::common {
namespace {

TEST(PromptFileName, IsAMarkdownExtensionOnANameThatIsNotHidden) {
  for (const char* yes : {"A.MD", "b.Markdown", "c.md", "x.tar.md", "caf\xC3\xA9.md"})
    EXPECT_TRUE(is_prompt_file_name(yes)) << yes;
  for (const char* no : {"d.txt", "e.", "md", ".md", "..md", "f.mdx", "g.md.tmp", "h.\xFFmd", ".hidden.md", ""})
    EXPECT_FALSE(is_prompt_file_name(no)) << no;
}

// Whatever a temporary is named after, its name is hidden and no prompt's.
TEST(PromptFileName, NoHiddenTemporaryHasOne) {
  for (const char* after : {"a.md", "quillbeacon-migrating", ""}) {
    SCOPED_TRACE(after);
    const std::string temporary = hidden_temporary_prefix(after) + ".1234abcd.tmp";
    EXPECT_TRUE(is_hidden_name(temporary));
    EXPECT_FALSE(is_prompt_file_name(temporary));
    EXPECT_FALSE(is_prompt_file_name(hidden_temporary_prefix(after)));
  }
}

}  // namespace
}  // namespace qb::common

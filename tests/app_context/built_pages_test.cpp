// The web pages as the program embeds them from ui/dist.
#include <gtest/gtest.h>

#include <regex>

#include "app_context/assets.h"

const qb::app_context::AssetTable& ui_pages();

namespace qb::app_context {
namespace {

const std::string kPolicy = "default-src 'self'";

TEST(BuiltPages, EntryPageLinksAnSvgPageIconThatIsServedFromTheRoot) {
  auto entry = serve_asset(ui_pages(), kPolicy, "/");
  ASSERT_TRUE(entry) << entry.error();
  std::smatch link;
  ASSERT_TRUE(std::regex_search(entry->body, link,
                                std::regex(R"re(<link rel="icon" type="image/svg\+xml" href="(/[^"/]+\.svg)")re")))
      << entry->body;

  auto icon = serve_asset(ui_pages(), kPolicy, link[1].str());
  ASSERT_TRUE(icon) << icon.error();
  EXPECT_EQ(icon->key, link[1].str());  // the file itself, not the entry page it would fall back to
  EXPECT_EQ(icon->mime_type, "image/svg+xml");
  EXPECT_EQ(icon->body.rfind("<svg", 0), 0u);
  EXPECT_FALSE(icon->content_security_policy);
}

}  // namespace
}  // namespace qb::app_context

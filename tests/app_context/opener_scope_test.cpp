/*
 * Runs a table of URLs through url_in_opener_scope with the app's permissions and checks each
 * result: the URL to open, or the error that refuses it.
 */
#include <gtest/gtest.h>

#include "app_context/opener_scope.h"

namespace qb::app_context {
namespace {

TEST(OpenerScope, OpensOnlyMailPhoneAndWebLinks) {
  // A web URL needs the two slashes, so https:example.com is refused, and a leading space is not
  // trimmed away before the scheme is read.
  const struct {
    const char* url;
    const char* opened;  // null: refused
  } cases[] = {
      {"mailto:feedback@quillbeacon.example?subject=Hi", "mailto:feedback@quillbeacon.example?subject=Hi"},
      {"tel:+15551234", "tel:+15551234"},
      {"http://example.com/a", "http://example.com/a"},
      {"https://example.com/A?b=C", "https://example.com/A?b=C"},
      // The scheme counts in lower case; the rest stays as written.
      {"HTTPS://Example.com/Path", "https://Example.com/Path"},
      {"MailTo:Someone@Example.com", "mailto:Someone@Example.com"},
      {"file:///etc/passwd", nullptr},
      {"FILE:///etc/passwd", nullptr},
      {"javascript:alert(1)", nullptr},
      {"ftp://example.com/", nullptr},
      {"https:example.com", nullptr},
      {" https://example.com", nullptr},
      {"/usr/bin/xterm", nullptr},
      {"xterm -e sh", nullptr},
      {"", nullptr},
  };
  // The asserts end the test at the first wrong row, because the line after each reads the value
  // or the error, which has to exist.
  for (const auto& c : cases) {
    auto url = url_in_opener_scope(c.url, app_permissions());
    if (c.opened) {
      ASSERT_TRUE(url.has_value()) << c.url << ": " << url.error();
      EXPECT_EQ(*url, c.opened);
    } else {
      ASSERT_FALSE(url.has_value()) << c.url;
      EXPECT_EQ(url.error(), "Not allowed to open the URL " + std::string(c.url) + ": it is outside the opener's scope");
    }
  }
}

}  // namespace
}  // namespace qb::app_context

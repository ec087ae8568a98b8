/*
 * Keeps the backend's texts and the page's copy of them identical. One map is read from the page's
 * source with a regular expression, the other is built from kPageTexts, and comparing them whole
 * catches a missing, extra or changed text on either side.
 */
#include "common/page_texts.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>

namespace qb::common {
namespace {

// The page's copy: every `export const NAME = "text";` of the file.
std::map<std::string, std::string> page_copy() {
  std::ifstream file(QB_BACKEND_TEXTS_FILE);
  std::stringstream text;
  text << file.rdbuf();
  const std::string source = text.str();
  static const std::regex constant(R"re(export\s+const\s+([A-Z0-9_]+)\s*=\s*"((?:[^"\\]|\\.)*)"\s*;)re");
  std::map<std::string, std::string> found;
  for (std::sregex_iterator it(source.begin(), source.end(), constant), end; it != end; ++it)
    found[(*it)[1]] = (*it)[2];
  return found;
}

TEST(PageTexts, ThePageHoldsTheBackendsTextsAndNoOthers) {
  const auto page = page_copy();
  ASSERT_FALSE(page.empty()) << "no texts read from " << QB_BACKEND_TEXTS_FILE;
  std::map<std::string, std::string> backend;
  for (const PageText& text : kPageTexts) backend[std::string(text.page_name)] = std::string(text.text);
  EXPECT_EQ(page, backend);
}

}  // namespace
}  // namespace qb::common

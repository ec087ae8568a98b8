/*
 * Compares the embedded page table with the source files on disk and checks how requests are
 * served from it. AssetTable holds compressed files by key together with the script hashes
 * recorded for them. serve_asset resolves a request path to a key, falls back to the entry page,
 * decompresses the body and adds a content type. For HTML pages it also adds the policy, extended
 * by the hashes.
 */
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/sha.h>

#include <filesystem>

#include "app_context/assets.h"
#include "support/fixture_context.h"
#include "support/temp_dir.h"

namespace qb::app_context {
namespace {

namespace fs = std::filesystem;
const fs::path kFixture = QB_FIXTURE_PAGE_DIR;
// script-src stands in the middle, so the tests can tell a hash added inside that directive from
// one added at the end of the policy.
const std::string kPolicy = "default-src 'self'; script-src 'self'; object-src 'none'";

// Computes a script hash independently of the table, in the quoted form a policy source takes.
std::string hash_of(const std::string& text) {
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(text.data()), text.size(), digest);
  // 32 digest bytes need 11 groups of four characters, so 44. EVP_EncodeBlock also writes a
  // closing zero byte, which lands on the string's own terminator.
  std::string encoded(44, '\0');
  EVP_EncodeBlock(reinterpret_cast<unsigned char*>(encoded.data()), digest, sizeof digest);
  return "'sha256-" + encoded + "'";
}

std::string fixture(const std::string& name) { return test::read_file(kFixture / name); }

// Every file must be found under its key, and the equal count afterwards rules out entries without
// a file.
TEST(AssetTable, HoldsEveryFileUnderItsKeyAndDecompressesToItsBytes) {
  const AssetTable& table = fixture_pages();
  size_t files = 0;
  for (const auto& entry : fs::recursive_directory_iterator(kFixture)) {
    if (!entry.is_regular_file()) continue;
    ++files;
    // generic_string gives forward slashes on each platform, matching the form of the keys.
    const std::string key = "/" + fs::relative(entry.path(), kFixture).generic_string();
    const EmbeddedAsset* asset = table.find(key);
    ASSERT_NE(asset, nullptr) << key;
    EXPECT_EQ(*table.decompress(*asset), test::read_file(entry.path())) << key;
    EXPECT_EQ(asset->plain_size, fs::file_size(entry.path()));
  }
  EXPECT_EQ(table.assets().size(), files);
  EXPECT_EQ(table.find("/missing.js"), nullptr);
  EXPECT_EQ(table.find("index.html"), nullptr);  // keys start with "/"
}

// Hashes of script files apply to the whole table, while those of script elements are kept per
// page in document order. A script file's key therefore has no page hashes of its own.
TEST(AssetTable, RecordsScriptHashesOfScriptFilesAndOfEachPagesScriptElements) {
  const AssetTable& table = fixture_pages();
  std::vector<std::string> global(table.global_script_hashes().begin(), table.global_script_hashes().end());
  EXPECT_EQ(global, (std::vector<std::string>{hash_of(fixture("assets/chunk.js")), hash_of(fixture("assets/main.js"))}));
  // begin and end come from two separate calls, so page_script_hashes must return a view of the
  // same stored data each time.
  std::vector<std::string> entry(table.page_script_hashes("/index.html").begin(),
                                 table.page_script_hashes("/index.html").end());
  EXPECT_EQ(entry, std::vector<std::string>{hash_of("")});
  std::vector<std::string> guide(table.page_script_hashes("/docs/guide.html").begin(),
                                 table.page_script_hashes("/docs/guide.html").end());
  EXPECT_EQ(guide, (std::vector<std::string>{hash_of("window.answer = 42;"), hash_of("export {};")}));
  EXPECT_TRUE(table.page_script_hashes("/assets/main.js").empty());
}

// Query and fragment are cut off, percent escapes are decoded ("%61" is "a") and a missing leading
// slash is added. If the path has no entry, the path with ".html" is tried, as for /docs/guide,
// and then the entry page. Even a missing script path is answered with that page.
TEST(ServeAsset, LooksUpPathsAndFallsBackToTheEntryPage) {
  const AssetTable& table = fixture_pages();
  struct Case {
    std::string request, key;
  };
  for (const Case& c : std::vector<Case>{
           {"/", "/index.html"},
           {"", "/index.html"},
           {"/index.html?window=settings", "/index.html"},
           {"/index.html#top", "/index.html"},
           {"/settings", "/index.html"},
           {"/no/such/file.js", "/index.html"},
           {"/assets/main.js?v=2", "/assets/main.js"},
           {"/docs/guide", "/docs/guide.html"},
           {"/docs/guide.html", "/docs/guide.html"},
           {"/%61ssets/style.css", "/assets/style.css"},
           {"icon.svg", "/icon.svg"},
       }) {
    auto served = serve_asset(table, kPolicy, c.request);
    ASSERT_TRUE(served) << c.request;
    EXPECT_EQ(served->key, c.key) << c.request;
    // substr(1) drops the leading slash, because an absolute path would replace the fixture
    // directory when the two are joined.
    EXPECT_EQ(served->body, fixture(c.key.substr(1))) << c.request;
  }
}

// README and blob both lack an extension but expect different types, so the extension alone cannot
// decide.
TEST(ServeAsset, GivesEachFileAFittingContentType) {
  const AssetTable& table = fixture_pages();
  struct Case {
    std::string request, type;
  };
  for (const Case& c : std::vector<Case>{{"/index.html", "text/html"},
                                         {"/assets/main.js", "text/javascript"},
                                         {"/assets/style.css", "text/css"},
                                         {"/assets/icon.png", "image/png"},
                                         {"/icon.svg", "image/svg+xml"},
                                         {"/docs/README", "text/plain"},
                                         {"/docs/blob", "application/octet-stream"}})
    EXPECT_EQ(serve_asset(table, kPolicy, c.request)->mime_type, c.type) << c.request;
}

// Hashes follow the existing script-src sources: first those of the script files, then those of
// the page itself. Other files, SVG included, are served without a policy.
TEST(ServeAsset, PagesCarryThePolicyWithTheirScriptHashes) {
  const AssetTable& table = fixture_pages();
  const std::string scripts = " " + hash_of(fixture("assets/chunk.js")) + " " + hash_of(fixture("assets/main.js"));
  auto entry = serve_asset(table, kPolicy, "/?window=settings");
  EXPECT_EQ(entry->content_security_policy,
            "default-src 'self'; script-src 'self'" + scripts + " " + hash_of("") + "; object-src 'none'");
  auto guide = serve_asset(table, kPolicy, "/docs/guide.html");
  EXPECT_EQ(guide->content_security_policy, "default-src 'self'; script-src 'self'" + scripts + " " +
                                                hash_of("window.answer = 42;") + " " + hash_of("export {};") +
                                                "; object-src 'none'");
  for (const char* other : {"/assets/main.js", "/assets/style.css", "/assets/icon.png", "/icon.svg"})
    EXPECT_FALSE(serve_asset(table, kPolicy, other)->content_security_policy.has_value()) << other;
}

// A missing script-src is appended with the hashes alone; the sources of default-src are not
// copied. The second call shows that the full directive name must match, since script-src-elem
// comes first and stays unchanged.
TEST(ServeAsset, PolicyWithoutScriptSrcGetsOne) {
  EXPECT_EQ(policy_with_script_hashes("default-src 'self'", {"'sha256-x'"}), "default-src 'self'; script-src 'sha256-x'");
  EXPECT_EQ(policy_with_script_hashes("script-src-elem 'self'; script-src 'self'", {"'a'"}),
            "script-src-elem 'self'; script-src 'self' 'a'");
}

// A damaged entry is treated like a missing path and answered with the entry page. If the entry
// page itself is damaged, nothing is left to fall back on and no asset is served.
TEST(ServeAsset, AnEntryThatDoesNotDecompressCountsAsMissing) {
  static const unsigned char garbage[] = {1, 2, 3, 4};
  const AssetTable& good = fixture_pages();
  const EmbeddedAsset* index = good.find("/index.html");
  // The first entry claims 10 plain bytes for data that does not decompress; the second reuses the
  // intact index page as the fallback target.
  const EmbeddedAsset broken[] = {{"/broken.js", garbage, 10}, {"/index.html", index->compressed, index->plain_size}};
  const AssetTable table(broken, {}, {});
  auto served = serve_asset(table, kPolicy, "/broken.js");
  ASSERT_TRUE(served);
  EXPECT_EQ(served->key, "/index.html");

  const EmbeddedAsset only_broken[] = {{"/index.html", garbage, 10}};
  EXPECT_FALSE(serve_asset(AssetTable(only_broken, {}, {}), kPolicy, "/"));
  // A recorded size that is too small is a damaged entry too.
  const EmbeddedAsset short_size[] = {{"/index.html", index->compressed, index->plain_size - 1}};
  EXPECT_FALSE(serve_asset(AssetTable(short_size, {}, {}), kPolicy, "/"));
}

}  // namespace
}  // namespace qb::app_context

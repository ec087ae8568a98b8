/*
 * Checks the application context built from generated data: product identity, the launcher window,
 * the content security policy and the updater settings. Most tests read the finished context from
 * fixture_context(). The development-server test runs the code generator as a separate process and
 * reads the policy out of its output, since one build can hold only one variant. The last test
 * damages one field at a time and expects building to fail.
 */
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <cstdlib>

#include "app_context/build_settings.h"
#include "support/fixture_context.h"
#include "support/temp_dir.h"

namespace qb::app_context {
namespace {

// Decodes Base64 text and gives an empty string if it is not valid. The output buffer is as long
// as the input, which is enough because four characters decode to at most three bytes.
std::string base64_decoded(const std::string& text) {
  std::string out(text.size(), '\0');
  const int size = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                   reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
  // A negative size reports invalid input. Otherwise the size counts full groups of three bytes,
  // so padding shows up as zero bytes at the end, which the loop below takes off.
  out.resize(size < 0 ? 0 : static_cast<size_t>(size));
  while (text.ends_with("=") && !out.empty() && out.back() == '\0') out.pop_back();
  return out;
}

TEST(AppContext, CarriesTheProductIdentity) {
  const AppContext context = test::fixture_context();
  EXPECT_EQ(context.product_name, "Quillbeacon");
  EXPECT_EQ(context.version, "1.2.1");
  // Ties the context to the build setting, while the literal above pins the number itself; a
  // version change has to touch both.
  EXPECT_EQ(context.version, kAppVersion);
  EXPECT_EQ(context.identifier, "com.korvane.quillbeacon");
  EXPECT_EQ(context.package.name, "Quillbeacon");
  EXPECT_EQ(context.package.version, (SemanticVersion{1, 2, 1}));
  EXPECT_EQ(context.package.short_name, "quillbeacon");
  EXPECT_EQ(context.packaging_icons, (std::vector<std::string>{"icons/32x32.png", "icons/128x128.png",
                                                               "icons/128x128@2x.png", "icons/icon.icns",
                                                               "icons/icon.ico"}));
  EXPECT_EQ(context.default_window_icon.size(), 4096u);
}

// Pins every option that makes the launcher start hidden and without a frame. Size limit and
// position must stay unset, which differs from being zero.
TEST(AppContext, DefinesOnlyTheHiddenFramelessLauncherWindow) {
  const AppContext context = test::fixture_context();
  ASSERT_EQ(context.windows.size(), 1u);
  // A reference into context.windows, valid as long as the local context lives; the size check
  // above makes index 0 valid.
  const WindowOptions& main = context.windows[0];
  EXPECT_EQ(main.label, "main");
  EXPECT_TRUE(main.create);
  EXPECT_EQ(main.url, "index.html");
  EXPECT_EQ(main.title, "Quillbeacon");
  EXPECT_EQ(main.size, (geometry::LogicalSize{720, 680}));
  EXPECT_EQ(main.min_size, (geometry::LogicalSize{400, 200}));
  EXPECT_FALSE(main.max_size);
  EXPECT_FALSE(main.position);
  EXPECT_FALSE(main.center);
  EXPECT_FALSE(main.visible);
  EXPECT_FALSE(main.decorations);
  EXPECT_TRUE(main.transparent);
  EXPECT_TRUE(main.always_on_top);
  EXPECT_TRUE(main.visible_on_all_workspaces);
  EXPECT_TRUE(main.skip_taskbar);
  EXPECT_TRUE(main.resizable);
  EXPECT_TRUE(main.focus);
}

// The policy as the generator writes it from app/, with or without the
// development servers.
std::string generated_policy(bool dev_server) {
  test::TempDir out;
  // QB_CODEGEN and QB_APP_DIR must be string literals, because they are joined at compile time.
  // The ASAN_OPTIONS prefix turns leak detection off for the generator, whose exit status would
  // otherwise be non-zero on a leak. The hosts are fixed here, so the result does not depend on
  // the build's own settings.
  const std::string command = "ASAN_OPTIONS=detect_leaks=0 '" QB_CODEGEN "' context '" QB_APP_DIR "' '" +
                              (out / "context.cpp").string() + "'" + (dev_server ? " --dev-server" : "") +
                              " WEB_ORIGIN_HOST=web.test UPDATE_HOST=cdn.test UPDATE_PUBLIC_KEY=key";
  EXPECT_EQ(std::system(command.c_str()), 0) << command;
  const std::string code = test::read_file(out / "context.cpp");
  // Finds the policy as the C++ string literal that starts with default-src and reads up to the
  // next double quote. This works because the policy itself quotes with single quotes only.
  const size_t start = code.find("\"default-src");
  const size_t end = code.find('"', start + 1);
  // Returning a readable marker makes the caller's comparison fail with a clear message instead of
  // cutting at an invalid position.
  if (start == std::string::npos || end == std::string::npos) return "<no policy in the generated code>";
  return code.substr(start + 1, end - start - 1);
}

// The comparison covers the whole string, so adding, dropping or reordering a directive fails. The
// two hosts come from the build settings and appear only in connect-src.
TEST(AppContext, PolicyHasItsSevenDirectivesInOrder) {
  const AppContext context = test::fixture_context();
  const std::string web = "https://" + std::string(kWebOriginHost);
  const std::string cdn = "https://" + std::string(kUpdateHost);
  EXPECT_EQ(context.content_security_policy,
            "default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'; "
            "img-src 'self' data: blob: asset:; font-src 'self' data:; connect-src 'self' " +
                web + " " + cdn + " http://ipc.invalid ipc:; object-src 'none'");
}

// The two outputs may differ only by the two localhost sources at the end of connect-src; the
// directives before and after it stay the same.
TEST(AppContext, OnlyADevelopmentBuildLetsThePagesReachTheDevelopmentServers) {
  const std::string head =
      "default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'; "
      "img-src 'self' data: blob: asset:; font-src 'self' data:; "
      "connect-src 'self' https://web.test https://cdn.test http://ipc.invalid ipc:";
  EXPECT_EQ(generated_policy(false), head + "; object-src 'none'");
  EXPECT_EQ(generated_policy(true), head + " http://localhost:4321 ws://localhost:1420; object-src 'none'");
}

// The key is wrapped twice: the setting is Base64 of a text file whose first line is a comment and
// whose second line is Base64 again. That line has 56 characters, which decode to 56 / 4 * 3 = 42
// bytes.
TEST(AppContext, UpdaterSettingsHaveTheEndpointAndAMinisignPublicKey) {
  const AppContext context = test::fixture_context();
  EXPECT_EQ(context.updater.endpoints, std::vector<std::string>{"https://" + std::string(kUpdateHost) +
                                                                "/releases/linux/latest.json"});
  // The updater service reads the key from its own JSON settings, so both copies must agree.
  EXPECT_EQ(context.services["updater"]["pubkey"], context.updater.pubkey);
  ASSERT_EQ(context.updater.pubkey.size(), 152u);
  const std::string key_file = base64_decoded(context.updater.pubkey);
  const size_t newline = key_file.find('\n');
  ASSERT_NE(newline, std::string::npos);
  EXPECT_TRUE(key_file.starts_with("untrusted comment: "));
  // If the file has no second line break, find returns npos and the length becomes huge; substr
  // then stops at the end of the text.
  const std::string key_line = key_file.substr(newline + 1, key_file.find('\n', newline + 1) - newline - 1);
  ASSERT_EQ(key_line.size(), 56u);
  const std::string key = base64_decoded(key_line);
  ASSERT_EQ(key.size(), 42u);
  EXPECT_EQ(key.substr(0, 2), "Ed");
}

// Exactly three plain numbers are accepted: no missing or extra part, suffix, leading zero or
// space.
TEST(SemanticVersion, ParsesOnlyPlainVersions) {
  EXPECT_EQ(parse_semantic_version("1.2.1"), (SemanticVersion{1, 2, 1}));
  EXPECT_EQ(parse_semantic_version("10.0.20"), (SemanticVersion{10, 0, 20}));
  for (const char* bad : {"", "1", "1.2", "1.2.", "1.2.1-beta", "1.2.1+build", "01.2.1", "1.x.1", " 1.2.1", "1.2.1.4"})
    EXPECT_FALSE(parse_semantic_version(bad)) << bad;
  // Parts are compared as numbers. Compared as text, "1.10.0" would come before "1.2.1".
  EXPECT_LT((SemanticVersion{1, 2, 1}), (SemanticVersion{1, 10, 0}));
}

// The data is reloaded before each change, so every failure comes from the one field that was
// altered.
TEST(AppContext, BuildingFailsOnAValueThatDoesNotParse) {
  AppContextData data = app_context_data();
  data.version = "1.2";
  EXPECT_FALSE(build_app_context(data, app_permissions(), fixture_pages()));
  data = app_context_data();
  data.windows_json = R"([{"label": "main", "width": "wide", "height": 3}])";
  auto broken = build_app_context(data, app_permissions(), fixture_pages());
  ASSERT_FALSE(broken);
  EXPECT_EQ(broken.error(), "window definition: `width` and `height` must be numbers");
  data = app_context_data();
  // A bare host name without a scheme is not accepted as a URL.
  data.dev_url = "localhost";
  EXPECT_FALSE(build_app_context(data, app_permissions(), fixture_pages()));
}

}  // namespace
}  // namespace qb::app_context

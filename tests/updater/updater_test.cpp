/*
 * Runs the real updater against a loopback HTTP server and a small installation in a temporary
 * folder. Most tests script the server's replies, make an updater, let `check` read the manifest
 * and then let `download_and_install` fetch and install the archive. The outcome is judged by the
 * returned status and by comparing the installed files before and after. Replies are used in the
 * order scripted, so the manifest comes first, and a download needs a successful check on the same
 * updater.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <future>

#include "http_client/http_client.h"
#include "runtime/runtime.h"
#include "support/loopback_http.h"
#include "support/temp_dir.h"
#include "update_signing.h"
#include "updater/updater.h"

namespace qb::updater {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;
using test::ScriptedReply;

// Runs posted tasks at once, on the updater's thread.
class InlineMainThread : public shell::MainThread {
 public:
  // The task has finished when this returns, so callbacks reach the tests without an event loop
  // running.
  void post(std::function<void()> task) override { task(); }
  void run_and_wait(std::function<void()> task) override { task(); }
  // True on whichever thread asks, since no thread is set apart as the main one.
  bool is_main_thread() const override { return true; }
};

// Files the release under the platform name this build asks for, so the updater finds it. Without
// `size` the field is left out altogether, which is a case of its own for the download limit.
std::string manifest(const std::string& version, const std::string& url, const std::string& signature,
                     std::optional<uint64_t> size = std::nullopt) {
  Json platforms = Json::object();
  platforms[std::string(update_platform())] = Json{{"url", url}, {"signature", signature}};
  if (size) platforms[std::string(update_platform())]["size"] = *size;
  // A braced list in which each element is a pair starting with a string becomes a JSON object,
  // not an array.
  return Json{{"version", version}, {"notes", "Faster search"}, {"date", "2026-02-01T09:00:00Z"},
              {"platforms", platforms}}
      .dump();
}

// Differs from the installation the fixture writes in each file they share, and has none of the
// "old-only" files, so a test can tell a replaced folder from a merged one. The names ending in
// "/" become folder entries, and the map's order puts each folder ahead of its contents.
const std::map<std::string, std::string> kRelease = {
    {"bin/", ""},
    {"bin/quillbeacon", "new program"},
    {"lib/", ""},
    {"lib/quillbeacon/", ""},
    {"lib/quillbeacon/libquillbeacon.so", "new library"},
    {"share/quillbeacon/", ""},
    {"share/quillbeacon/CHANGELOG.md", "# 1.3.0"},
};

// Holds the server, the signing key and an installation of version 1.2.1 that each test starts
// from. Updaters are locals of the tests, so they are destroyed before the client, the main thread
// and the folder they work with.
class UpdaterTest : public ::testing::Test {
 protected:
  UpdaterTest() {
    test::write_file(prefix_ / "bin" / "quillbeacon", "old program");
    test::write_file(prefix_ / "lib" / "quillbeacon" / "libquillbeacon.so", "old library");
    // Found only in the old installation: it must vanish when the library folder is replaced as a
    // whole.
    test::write_file(prefix_ / "lib" / "quillbeacon" / "old-only.so", "gone after the update");
    test::write_file(prefix_ / "share" / "quillbeacon" / "CHANGELOG.md", "# 1.2.1");
    test::write_file(prefix_ / "share" / "quillbeacon" / "old-only.txt", "gone after the update");
    // Shares `bin` with the program but belongs to someone else, so an update has to leave it in
    // place.
    test::write_file(prefix_ / "bin" / "other-program", "not ours");
  }

  // Makes an updater for the fixture's installation that trusts `key_`. The default stall limit of
  // 60 s is long enough not to interfere with tests about other limits.
  std::unique_ptr<HttpUpdater> updater(std::chrono::milliseconds stall = std::chrono::seconds(60),
                                       const std::function<void(UpdaterConfig&)>& adjust = {}) {
    UpdaterConfig config;
    config.current_version = "1.2.1";
    config.settings = {{server_.origin() + "/releases/linux/latest.json"}, key_.public_key()};
    config.installation = Installation{prefix_.path(), "quillbeacon"};
    config.stall_timeout = stall;
    // Runs after the defaults are set, so a test can override each of them.
    if (adjust) adjust(config);
    auto made = std::make_unique<HttpUpdater>(std::move(config), main_);
    made->use_http_client(http_);
    return made;
  }

  // A signature of `archive` as the release `offer` offers.
  std::string signed_as_offered(const std::string& archive, const test::SigningKey& key) const {
    // Version and file name have to match the manifest and the last part of the URL in `offer`;
    // the updater refuses a signature that names another release.
    return key.sign(archive, "1.3.0", "quillbeacon-1.3.0.tar.gz");
  }
  std::string signed_as_offered(const std::string& archive) const { return signed_as_offered(archive, key_); }

  common::Result<std::optional<shell::UpdateInfo>> check(shell::Updater& updater) {
    std::promise<common::Result<std::optional<shell::UpdateInfo>>> answer;
    // The callback refers to the local promise, so it has to run before this function returns;
    // waiting for the future sees to that.
    updater.check([&](common::Result<std::optional<shell::UpdateInfo>> update) { answer.set_value(update); });
    return test::wait_for(answer.get_future());
  }

  common::Status download_and_install(shell::Updater& updater) {
    std::promise<common::Status> answer;
    // Progress is appended to `events_`, which is not cleared between calls: a test that counts
    // events should download once.
    updater.download_and_install([&](const shell::DownloadProgress& event) { events_.push_back(event); },
                                 [&](common::Status status) { answer.set_value(status); });
    return test::wait_for(answer.get_future());
  }

  // The archive served, and the manifest offering 1.3.0 with `signature`.
  void offer(const std::string& archive, const std::string& signature, ScriptedReply::Cut cut = ScriptedReply::Cut::None,
             std::chrono::milliseconds delay = {}) {
    // Two replies for two requests: the manifest for the check, then the archive. The cut and the
    // delay apply to the archive alone, so the check still succeeds in tests of broken downloads.
    server_.script({ScriptedReply(200, manifest("1.3.0", server_.origin() + "/quillbeacon-1.3.0.tar.gz", signature)),
                    ScriptedReply(200, archive, {}, delay, cut)});
  }

  // Every file of the prefix with its content.
  std::map<std::string, std::string> installed() const {
    std::map<std::string, std::string> files;
    // Folders are passed over, so an empty one left behind does not show here; tests that care
    // count the entries of the prefix as well.
    for (const auto& entry : fs::recursive_directory_iterator(prefix_.path()))
      if (entry.is_regular_file())
        files[fs::relative(entry.path(), prefix_.path()).string()] = test::read_file(entry.path());
    return files;
  }

  runtime::Runtime runtime_;
  // Built from `runtime_`, which must therefore be declared first; it is then also destroyed after
  // the client.
  std::shared_ptr<http_client::HttpClient> http_ = http_client::HttpClient::create(runtime_).value();
  test::LoopbackHttpServer server_;
  test::SigningKey key_;
  test::TempDir prefix_;
  InlineMainThread main_;
  std::vector<shell::DownloadProgress> events_;
};

TEST_F(UpdaterTest, OffersOnlyAHigherVersion) {
  const struct {
    const char* version;
    // The running version is 1.2.1. The same version is not an offer, and 0.9.9 is lower although
    // its minor and patch numbers are greater, as the major number decides first.
    bool offered;
  } cases[] = {{"1.2.1", false}, {"1.2.0", false}, {"0.9.9", false}, {"1.2.2", true}, {"1.2.10", true},
               {"1.3.0", true},  {"2.0.0", true}};
  for (const auto& c : cases) {
    server_.script({ScriptedReply(200, manifest(c.version, "https://example.invalid/a.tar.gz", "c2ln"))});
    // A new updater for each case, so nothing remembered from an earlier check can affect the
    // result.
    auto update = updater();
    auto found = check(*update);
    ASSERT_TRUE(found.has_value()) << found.error();
    if (c.offered)
      EXPECT_EQ(*found, (shell::UpdateInfo{c.version, "Faster search", "2026-02-01T09:00:00Z"}));
    else
      EXPECT_EQ(*found, std::nullopt) << c.version;
  }
  // The last request is still the one for the manifest: checking alone does not fetch the archive.
  const auto requests = server_.requests();
  ASSERT_FALSE(requests.empty());
  EXPECT_EQ(requests.back().method, "GET");
  EXPECT_EQ(requests.back().target, "/releases/linux/latest.json");
}

TEST_F(UpdaterTest, ReportsAManifestThatCannotBeUsed) {
  const struct {
    ScriptedReply reply;
    // The whole message is compared, so rewording one in the updater means changing it here. The
    // texts name linux-x86_64 and so hold for a build whose platform has that name.
    const char* error;
  } cases[] = {
      {ScriptedReply(404, "missing"), "Failed to check for updates: the update server answered 404"},
      {ScriptedReply(200, "<html>"), "The update manifest is not a JSON object"},
      {ScriptedReply(200, R"({"version":"1.3.0-beta.1","platforms":{}})"),
       "The update manifest's version \"1.3.0-beta.1\" is not a semantic version"},
      {ScriptedReply(200, R"({"version":"1.3.0","platforms":{"windows-x86_64":{}}})"),
       "The update manifest has no release for linux-x86_64"},
      {ScriptedReply(200, R"({"version":"1.3.0","platforms":{"linux-x86_64":{"url":"https://example.invalid/a.tar.gz",)"
                          R"("signature":"c2ln","size":"large"}}})"),
       "The update manifest's size for linux-x86_64 is not a number of bytes"},
      {ScriptedReply(200, "{}", {}, {}, ScriptedReply::Cut::BeforeReply),
       "Failed to check for updates: Server returned nothing (no headers, no data)"},
  };
  for (const auto& c : cases) {
    // One reply is enough, because each of these checks ends with the manifest.
    server_.script({c.reply});
    auto update = updater();
    auto found = check(*update);
    ASSERT_FALSE(found.has_value());
    EXPECT_EQ(found.error(), c.error);
  }
  // This updater has not checked for anything, so it has no release to download and must say so
  // without asking the server.
  auto update = updater();
  EXPECT_EQ(download_and_install(*update), common::Status(std::unexpected("No update is available")));
}

TEST_F(UpdaterTest, InstallsAVerifiedReleaseBesideTheProgram) {
  const std::string archive = test::tar_gz(kRelease);
  offer(archive, signed_as_offered(archive));
  auto update = updater();
  // The check is more than a precondition of the test: it gives the updater the URL and signature
  // that the download uses.
  ASSERT_TRUE(check(*update).value().has_value());
  ASSERT_EQ(download_and_install(*update), common::Status());

  // Both "old-only" files are gone because their folders were replaced whole, while
  // `bin/other-program` survives because only the program's own file is replaced in `bin`.
  EXPECT_EQ(installed(), (std::map<std::string, std::string>{{"bin/quillbeacon", "new program"},
                                                              {"bin/other-program", "not ours"},
                                                              {"lib/quillbeacon/libquillbeacon.so", "new library"},
                                                              {"share/quillbeacon/CHANGELOG.md", "# 1.3.0"}}));
  struct stat program {};
  ASSERT_EQ(::stat((prefix_ / "bin" / "quillbeacon").c_str(), &program), 0);
  // The archive stores the program with mode 0644, so the executable bits can only come from the
  // installation step.
  EXPECT_EQ(program.st_mode & 0777, 0755);
  EXPECT_EQ(server_.requests().back().target, "/quillbeacon-1.3.0.tar.gz");

  // One start, at least one piece of progress and one finish make three.
  ASSERT_GE(events_.size(), 3u);
  EXPECT_EQ(events_.front().kind, shell::DownloadProgress::Kind::Started);
  EXPECT_EQ(events_.front().content_length, archive.size());
  EXPECT_EQ(events_.back().kind, shell::DownloadProgress::Kind::Finished);
  uint64_t received = 0;
  // Leaves out the first and last event, which are the start and the finish; the pieces between
  // must add up to exactly the archive's size.
  for (size_t i = 1; i + 1 < events_.size(); ++i) {
    EXPECT_EQ(events_[i].kind, shell::DownloadProgress::Kind::Progress);
    received += events_[i].chunk_length;
  }
  EXPECT_EQ(received, archive.size());
}

// Each case breaks one condition and keeps the ones checked before it intact, so the expected
// message shows which check refused the update. Archives with bad contents are therefore signed
// correctly, or the signature check would refuse them first.
TEST_F(UpdaterTest, RefusesAnUpdateThatFailsAnyCheckAndLeavesTheProgramAlone) {
  const std::string archive = test::tar_gz(kRelease);
  // A well-formed archive that is served with the signature of `archive`, so only the signature
  // can give it away.
  std::string tampered = test::tar_gz({{"bin/quillbeacon", "evil program"}});
  const test::SigningKey other_key;
  // The map sorts "../outside" ahead of "bin/quillbeacon", so the bad entry is the first one in
  // the archive.
  const std::string escaping = test::tar_gz({{"bin/quillbeacon", "new"}, {"../outside", "x"}});
  const std::string foreign = test::tar_gz({{"bin/quillbeacon", "new"}, {"bin/other-program", "replaced"}});
  const std::string no_program = test::tar_gz({{"share/quillbeacon/CHANGELOG.md", "# 1.3.0"}});
  const std::string no_library =
      test::tar_gz({{"bin/quillbeacon", "new"}, {"share/quillbeacon/CHANGELOG.md", "# 1.3.0"}});
  // Holds the program and its library folder, so it is the extra file directly in `lib` that gets
  // it refused.
  const std::string foreign_library =
      test::tar_gz({{"bin/quillbeacon", "new"}, {"lib/quillbeacon/libquillbeacon.so", "new"}, {"lib/libc.so.6", "x"}});
  // Signed like a real release, so it passes the signature checks and fails only when it is
  // opened.
  const std::string not_an_archive = "not a tar file at all";
  const std::string kNotThisRelease = "The update's signature is not for quillbeacon 1.3.0 quillbeacon-1.3.0.tar.gz";
  const struct {
    const char* what;
    std::string served, signature;
    ScriptedReply::Cut cut;
    std::string error;
  } cases[] = {
      {"tampered", tampered, signed_as_offered(archive), ScriptedReply::Cut::None, "The update does not match its signature"},
      {"other key", archive, signed_as_offered(archive, other_key), ScriptedReply::Cut::None, "The update is signed with another key"},
      {"malformed signature", archive, test::base64("untrusted comment: x\nnot a signature\n"),
       ScriptedReply::Cut::None, "The update signature is malformed: it is not a minisign signature"},
      {"signature not base64", archive, "%%%", ScriptedReply::Cut::None,
       "The update signature is malformed: not valid base64"},
      {"cut half-way", archive, signed_as_offered(archive), ScriptedReply::Cut::InBody,
       "Failed to download the update: Transferred a partial file"},
      {"entry outside", escaping, signed_as_offered(escaping), ScriptedReply::Cut::None,
       "The update archive holds an unexpected entry: ../outside"},
      {"another program", foreign, signed_as_offered(foreign), ScriptedReply::Cut::None,
       "The update archive holds an unexpected entry: bin/other-program"},
      {"no program", no_program, signed_as_offered(no_program), ScriptedReply::Cut::None,
       "The update archive holds no bin/quillbeacon"},
      {"no library", no_library, signed_as_offered(no_library), ScriptedReply::Cut::None,
       "The update archive holds no lib/quillbeacon"},
      {"another library", foreign_library, signed_as_offered(foreign_library), ScriptedReply::Cut::None,
       "The update archive holds an unexpected entry: lib/libc.so.6"},
      {"not an archive", not_an_archive, signed_as_offered(not_an_archive), ScriptedReply::Cut::None,
       "The update archive cannot be read: Unrecognized archive format"},
      // The signature names the release the unsigned manifest offers.
      {"an older release offered as 1.3.0", archive, key_.sign(archive, "1.2.0", "quillbeacon-1.2.0.tar.gz"),
       ScriptedReply::Cut::None, kNotThisRelease},
      {"another file's signature", archive, key_.sign(archive, "1.3.0", "quillbeacon-1.3.0-debug.tar.gz"),
       ScriptedReply::Cut::None, kNotThisRelease},
      {"the signing tool's default comment", archive,
       key_.sign_with_comment(archive, "timestamp:1767225600\tfile:quillbeacon-1.3.0.tar.gz\thashed"),
       ScriptedReply::Cut::None, kNotThisRelease},
      {"comment changed after signing", archive,
       test::with_trusted_comment(key_.sign(archive, "1.2.0", "quillbeacon-1.2.0.tar.gz"),
                                  "quillbeacon 1.3.0 quillbeacon-1.3.0.tar.gz"),
       ScriptedReply::Cut::None, "The update signature's trusted comment does not match its signature"},
  };
  // Taken once for the whole table: since no case may change anything, each one also starts from
  // this state.
  const auto before = installed();
  for (const auto& c : cases) {
    offer(c.served, c.signature, c.cut);
    auto update = updater();
    ASSERT_TRUE(check(*update).value().has_value()) << c.what;
    EXPECT_EQ(download_and_install(*update), common::Status(std::unexpected(c.error))) << c.what;
    EXPECT_EQ(installed(), before) << c.what;
    // Catches what `installed` cannot see, such as an empty working folder left in the prefix.
    EXPECT_EQ(std::distance(fs::directory_iterator(prefix_.path()), fs::directory_iterator()), 3)
        << c.what << ": only bin, lib and share are left";
  }
}

// An installation from before the library folder gets one; one whose
// folder cannot be swapped in gets back the folders swapped before it.
TEST_F(UpdaterTest, SwapsTheLibraryFolderInAndBackLikeTheResources) {
  const std::string archive = test::tar_gz(kRelease);
  // The `arrange` functions below capture these paths by reference and run later in the loop, so
  // they must live as long as the table.
  const auto lib = prefix_ / "lib", share = prefix_ / "share";
  const struct {
    const char* what;
    std::function<void()> arrange;
    std::string error;  // empty: installed
  } cases[] = {
      {"no lib folder yet", [&] { fs::remove_all(lib); }, ""},
      {"lib is a file", [&] {
         // The folder has to go first, since a file cannot be written under a name that a folder
         // holds.
         fs::remove_all(lib);
         test::write_file(lib, "not a folder");
       },
       "Cannot create " + lib.string() + ": File exists (os error 17)"},
      {"share is a file, after the library folder", [&] {
         // By now the library folder has been swapped in, so this case proves that the earlier
         // swap is undone.
         fs::remove_all(share);
         test::write_file(share, "not a folder");
       },
       "Cannot create " + share.string() + ": File exists (os error 17)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The first case installs the new release, so each case rebuilds the old installation. The
    // prefix itself is removed too and made again under the same path, which the updater's
    // configuration and `prefix_` rely on.
    fs::remove_all(prefix_.path());
    fs::create_directories(prefix_.path());
    test::write_file(prefix_ / "bin" / "quillbeacon", "old program");
    test::write_file(lib / "quillbeacon" / "libquillbeacon.so", "old library");
    test::write_file(share / "quillbeacon" / "CHANGELOG.md", "# 1.2.1");
    c.arrange();
    // Taken after `arrange`, so a file put in place of a folder is part of what must be unchanged.
    const auto before = installed();
    offer(archive, signed_as_offered(archive));
    auto update = updater();
    ASSERT_TRUE(check(*update).value().has_value());
    const common::Status done = download_and_install(*update);
    if (c.error.empty()) {
      // The error is read only when the comparison fails, and then `done` does hold one.
      EXPECT_EQ(done, common::Status()) << done.error();
      EXPECT_EQ(installed(), (std::map<std::string, std::string>{{"bin/quillbeacon", "new program"},
                                                                  {"lib/quillbeacon/libquillbeacon.so", "new library"},
                                                                  {"share/quillbeacon/CHANGELOG.md", "# 1.3.0"}}));
    } else {
      // Here a failed comparison may also mean success, which has no error to read, hence the
      // choice.
      EXPECT_EQ(done, common::Status(std::unexpected(c.error))) << (done ? "installed" : done.error());
      EXPECT_EQ(installed(), before);
      EXPECT_EQ(std::distance(fs::directory_iterator(prefix_.path()), fs::directory_iterator()), 3)
          << "only bin, lib and share are left";
    }
  }
}

TEST_F(UpdaterTest, GivesUpADownloadThatStalls) {
  const std::string archive = test::tar_gz(kRelease);
  // The archive is held back for 5 s against a stall limit of 1 s, while the manifest comes
  // without delay and the check passes.
  offer(archive, signed_as_offered(archive), ScriptedReply::Cut::None, std::chrono::seconds(5));
  auto update = updater(std::chrono::seconds(1));
  ASSERT_TRUE(check(*update).value().has_value());
  auto status = download_and_install(*update);
  ASSERT_FALSE(status.has_value());
  // Only the beginning is compared, as details may follow the HTTP library's message.
  EXPECT_TRUE(status.error().starts_with("Failed to download the update: Timeout was reached")) << status.error();
  EXPECT_EQ(test::read_file(prefix_ / "bin" / "quillbeacon"), "old program");
}

// Covers two ways to bound a download, by length and by total time. The signature is valid
// throughout, so a refusal comes from the limit and not from a later check.
TEST_F(UpdaterTest, ADownloadEndsPastItsLengthOrItsDeadline) {
  const std::string archive = test::tar_gz(kRelease);
  const std::string url = server_.origin() + "/quillbeacon-1.3.0.tar.gz";
  ScriptedReply endless(200, archive);
  endless.endless = true;
  // The compressed size is not fixed in the test, so the expected messages are put together from
  // it.
  const std::string size = std::to_string(archive.size());
  const struct {
    const char* what;
    std::optional<uint64_t> manifest_size;
    ScriptedReply download;
    std::function<void(UpdaterConfig&)> adjust;
    std::string error;
  } cases[] = {
      {"an endless server, the manifest's size", archive.size(), endless, {},
       "Failed to download the update: the download is longer than " + size + " bytes"},
      {"an endless server, no size given", std::nullopt, endless,
       [](UpdaterConfig& config) { config.max_download_bytes = 1 << 20; },
       "Failed to download the update: the download is longer than 1048576 bytes"},
      {"announced longer than the manifest's size", 100, ScriptedReply(200, archive), {},
       "Failed to download the update: the update server announces " + size + " bytes, more than 100"},
      {"past the deadline", std::nullopt, ScriptedReply(200, archive, {}, std::chrono::seconds(10)),
       [](UpdaterConfig& config) { config.download_timeout = std::chrono::seconds(1); },
       "Failed to download the update: Timeout was reached"},
  };
  const auto before = installed();
  for (const auto& c : cases) {
    // Scripted by hand because `offer` makes a manifest without a size.
    server_.script({ScriptedReply(200, manifest("1.3.0", url, signed_as_offered(archive), c.manifest_size)),
                    c.download});
    auto update = updater(std::chrono::seconds(60), c.adjust);
    ASSERT_TRUE(check(*update).value().has_value()) << c.what;
    EXPECT_EQ(download_and_install(*update), common::Status(std::unexpected(c.error))) << c.what;
    EXPECT_EQ(installed(), before) << c.what;
  }
}

TEST_F(UpdaterTest, ClosingBreaksOffARunningDownload) {
  const std::string archive = test::tar_gz(kRelease);
  offer(archive, signed_as_offered(archive), ScriptedReply::Cut::None, std::chrono::seconds(30));
  auto update = updater();
  ASSERT_TRUE(check(*update).value().has_value());
  // Called directly, since the fixture's helper would wait for the end of the download. The
  // callbacks capture nothing, so it does not matter when, or whether, they run.
  update->download_and_install([](const shell::DownloadProgress&) {}, [](common::Status) {});
  // The first request is the manifest and the second the archive, so the download is under way
  // before the updater is destroyed.
  ASSERT_TRUE(server_.wait_for_requests(2));
  const auto started = std::chrono::steady_clock::now();
  update.reset();
  // The server would answer after 30 s; staying below 5 s shows that the destructor does not wait
  // for it.
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
  EXPECT_EQ(test::read_file(prefix_ / "bin" / "quillbeacon"), "old program");
}

TEST_F(UpdaterTest, WithoutTheProcesssHttpClientNothingIsFetched) {
  UpdaterConfig config;
  config.current_version = "1.2.1";
  config.settings = {{server_.origin() + "/releases/linux/latest.json"}, key_.public_key()};
  // Made without the fixture's helper, which would attach the client.
  HttpUpdater unattached(std::move(config), main_);
  auto found = check(unattached);
  ASSERT_FALSE(found.has_value());
  EXPECT_EQ(found.error(), "Failed to check for updates: no HTTP client is available");

  auto attached = updater();
  http_.reset();  // the client ends before the updater: the check answers instead of waiting
  found = check(*attached);
  ASSERT_FALSE(found.has_value());
  // Holds for both updaters: neither sent a request to the server.
  EXPECT_TRUE(server_.requests().empty());
}

TEST_F(UpdaterTest, RefusesWhenTheProgramIsNotInstalledWhereExpected) {
  // The check below still succeeds, so a missing program is noticed only when the update is to be
  // installed.
  fs::remove(prefix_ / "bin" / "quillbeacon");
  const std::string archive = test::tar_gz(kRelease);
  offer(archive, signed_as_offered(archive));
  auto update = updater();
  ASSERT_TRUE(check(*update).value().has_value());
  EXPECT_EQ(download_and_install(*update),
            common::Status(std::unexpected("The installed program " + (prefix_ / "bin" / "quillbeacon").string() +
                                   " is missing")));
  // The refusal must not put the new program there either.
  EXPECT_FALSE(fs::exists(prefix_ / "bin" / "quillbeacon"));
}

}  // namespace
}  // namespace qb::updater

// The updater service: reads the release manifest from the update endpoint,
// offers a release only when its version is higher than the running one,
// and downloads, verifies and installs it (see update_install.h).
//
// The archive is streamed into a staging folder beside the installation
// while its hash is taken; nothing is unpacked before its minisign signature
// has been verified against the compiled-in public key, and nothing is
// downloaded for a signature that names another release (update_manifest.h).
// A download is cut off past the length the manifest or the server gives,
// and after its deadline. Checks and downloads run on the updater's own
// thread; progress and answers are posted to the main thread.
#pragma once

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "app_context/app_context.h"
#include "http_client/http_client.h"
#include "runtime/serial_worker.h"
#include "shell/main_thread.h"
#include "shell/services.h"
#include "updater/update_install.h"
#include "updater/update_manifest.h"

namespace qb::updater {

struct UpdaterConfig {
  std::string current_version;  // "1.2.1"
  app_context::UpdaterSettings settings;     // manifest endpoints and public key
  // Where updates go; without one a download fails with its error.
  common::Result<Installation> installation = std::unexpected(std::string("no installation is known"));
  std::string platform = std::string(update_platform());
  std::chrono::milliseconds check_timeout = std::chrono::seconds(30);
  // A download ends after this long without a byte.
  std::chrono::milliseconds stall_timeout = std::chrono::seconds(60);
  // The whole download, and its longest length; the manifest's size, when
  // given, is the limit below that.
  std::chrono::milliseconds download_timeout = std::chrono::minutes(15);
  uint64_t max_download_bytes = 256ull * 1024 * 1024;
};

// The settings of the running program's updater, from its context.
UpdaterConfig updater_config(const app_context::AppContext& context);

class HttpUpdater : public shell::Updater {
 public:
  HttpUpdater(UpdaterConfig config, shell::MainThread& main_thread);
  ~HttpUpdater() override;  // breaks off a running check or download

  // The process's HTTP client, which the checks and downloads go through;
  // given once it exists (it is made after the shell). Without it they fail.
  void use_http_client(std::weak_ptr<http_client::HttpClient> client);
  void check(std::function<void(common::Result<std::optional<shell::UpdateInfo>>)> done) override;
  void download_and_install(std::function<void(const shell::DownloadProgress&)> progress,
                            std::function<void(common::Status)> done) override;

 private:
  std::weak_ptr<http_client::HttpClient> http_client() const;
  common::Result<std::optional<UpdateRelease>> find_release() const;
  common::Status install(const UpdateRelease& release,
                        const std::function<void(const shell::DownloadProgress&)>& progress) const;

  UpdaterConfig config_;
  shell::MainThread& main_;
  std::mutex mutex_;
  std::optional<UpdateRelease> pending_;  // the release of the last check
  mutable std::mutex http_mutex_;
  std::weak_ptr<http_client::HttpClient> http_;
  const std::shared_ptr<std::atomic<bool>> closing_ = std::make_shared<std::atomic<bool>>(false);
  runtime::SerialWorker worker_;
};

}  // namespace qb::updater

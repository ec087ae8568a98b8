/*
 * Finds a newer release and installs it, running both jobs as tasks on worker_ and posting their
 * answers to the main thread. A check leaves its release in pending_, and a later
 * download_and_install takes it from there, so a check must come first. Both reach the network
 * through exchange, which turns an asynchronous request into a wait that the closing_ flag can
 * end. During a download the client's thread feeds a shared Download, which outlives the call if
 * the exchange is abandoned.
 */
#include "updater/updater.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <future>

#include "common/os_error.h"
#include "updater/minisign.h"

namespace qb::updater {
namespace {

// The error text for an oversized manifest in find_release spells this limit out, so change both
// together.
constexpr size_t kMaxManifestBytes = 1024 * 1024;

// One exchange through the process's HTTP client, waited for on the
// updater's thread. Without a client, or once the updater closes or the
// client goes away, the wait ends with a text instead: the exchange is then
// abandoned (its receiver keeps what it needs alive itself).
common::Result<http_client::HttpResponse> exchange(const std::weak_ptr<http_client::HttpClient>& client,
                                                  http_client::HttpRequest request,
                                                  const std::shared_ptr<std::atomic<bool>>& closing) {
  auto answer = std::make_shared<std::promise<http_client::HttpResult>>();
  auto ended = answer->get_future();
  {
    // The strong reference is dropped before the wait. Holding it would keep the client alive from
    // here, and the expired test below could never end the wait.
    auto http = client.lock();
    if (!http) return std::unexpected("no HTTP client is available");
    request.cancel = closing;
    http->send(std::move(request), [answer](http_client::HttpResult result) { answer->set_value(std::move(result)); });
  }
  // `answer` is also held here, so a client that goes away without answering does not make the
  // future ready; the 100 ms polling notices that case and the closing flag.
  while (ended.wait_for(std::chrono::milliseconds(100)) != std::future_status::ready)
    if (closing->load() || client.expired()) return std::unexpected("the updater is closing");
  http_client::HttpResult result = ended.get();
  if (!result) return std::unexpected(result.error().message());
  return std::move(*result);
}

std::string status_text(long status) { return "the update server answered " + std::to_string(status); }

// The archive as it arrives: written to its file and hashed, its length
// held to the limit, its progress reported.
struct Download {
  explicit Download(int fd) : fd(fd) {}
  ~Download() { close(); }

  // False stops the transfer, with the reason in `refused`.
  bool take(int status, std::optional<uint64_t> length, std::string_view piece) {
    // The body of an error answer is neither stored nor hashed.
    if (status != 200) {
      refused = status_text(status);
      return false;
    }
    // An announced length can only refuse early. The running count below is what holds when no
    // length is given or more bytes arrive than announced.
    if (!started && length && *length > limit) {
      refused = "the update server announces " + std::to_string(*length) + " bytes, more than " + std::to_string(limit);
      return false;
    }
    received += piece.size();
    // Counted before writing: with a limit of 100 and 90 bytes received, a piece of 20 is refused
    // whole. Exactly 100 is accepted.
    if (received > limit) {
      refused = "the download is longer than " + std::to_string(limit) + " bytes";
      return false;
    }
    if (!started) {
      started = true;
      post({shell::DownloadProgress::Kind::Started, length, 0});
    }
    for (size_t written = 0; written < piece.size();) {
      const ssize_t n = ::write(fd, piece.data() + written, piece.size() - written);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        refused = "cannot write the download: " + common::os_error_text(errno);
        return false;
      }
      written += static_cast<size_t>(n);
    }
    // Hashed only after the whole piece is written, in order of arrival, so the hash covers the
    // same bytes as the file.
    hasher.update({reinterpret_cast<const uint8_t*>(piece.data()), piece.size()});
    post({shell::DownloadProgress::Kind::Progress, std::nullopt, piece.size()});
    return true;
  }

  // The descriptor is forgotten even when closing fails, so the destructor does not close it a
  // second time. True when it was already closed.
  bool close() {
    if (fd < 0) return true;
    const bool closed = ::close(fd) == 0;
    fd = -1;
    return closed;
  }

  int fd;
  // A limit of 0 refuses any piece that is not empty, so it has to be set before the transfer
  // starts.
  uint64_t limit = 0, received = 0;
  bool started = false;
  std::string refused;
  FileHasher hasher;
  // Must be set before the first piece arrives, since calling an empty std::function throws.
  std::function<void(shell::DownloadProgress)> post;
};

}  // namespace

UpdaterConfig updater_config(const app_context::AppContext& context) {
  UpdaterConfig config;
  config.current_version = context.version;
  config.settings = context.updater;
  // A failure is stored, not raised: checks still work, and install reports it when an update is
  // to be put in place.
  config.installation = running_installation(context.package.short_name);
  return config;
}

// Hands out a copy, so http_mutex_ is not held during an exchange and use_http_client need not
// wait for one to end.
std::weak_ptr<http_client::HttpClient> HttpUpdater::http_client() const {
  std::lock_guard lock(http_mutex_);
  return http_;
}

HttpUpdater::HttpUpdater(UpdaterConfig config, shell::MainThread& main_thread)
    : config_(std::move(config)), main_(main_thread) {}

// The flag ends a waiting exchange within about 100 ms. worker_ is declared last and so destroyed
// first, while the members its tasks use still exist.
HttpUpdater::~HttpUpdater() { *closing_ = true; }

void HttpUpdater::use_http_client(std::weak_ptr<http_client::HttpClient> client) {
  std::lock_guard lock(http_mutex_);
  http_ = std::move(client);
}

void HttpUpdater::check(std::function<void(common::Result<std::optional<shell::UpdateInfo>>)> done) {
  worker_.post([this, done = std::move(done)] {
    auto release = find_release();
    // Starts as success without a value, which means that no newer release exists.
    common::Result<std::optional<shell::UpdateInfo>> answer = std::optional<shell::UpdateInfo>();
    if (!release) {
      answer = std::unexpected(release.error());
    } else if (*release) {
      answer =
          std::optional(shell::UpdateInfo{(*release)->version_text, (*release)->notes, (*release)->date.value_or("")});
    }
    {
      // Stored before the answer is posted, so a download begun from `done` finds it. A check that
      // finds nothing newer clears the earlier release, while a failed check keeps it.
      std::lock_guard lock(mutex_);
      if (release) pending_ = *release;
    }
    main_.post([done, answer = std::move(answer)] { done(answer); });
  });
}

// Tries the endpoints in order and moves on when one cannot be reached, answers with another
// status than 200 or gives no usable body. The first manifest received decides: if it cannot be
// parsed or is not newer, later endpoints are not asked. When all fail, the error names the last
// failure.
common::Result<std::optional<UpdateRelease>> HttpUpdater::find_release() const {
  auto current = app_context::parse_semantic_version(config_.current_version);
  if (!current) return std::unexpected("The running version " + config_.current_version + " is not a semantic version");
  if (config_.settings.endpoints.empty()) return std::unexpected("No update endpoint is configured");
  std::string failure;
  for (const auto& endpoint : config_.settings.endpoints) {
    http_client::HttpRequest request;
    request.url = endpoint;
    // The time applies to each endpoint, so with the default of 30 seconds three silent endpoints
    // can take 90.
    request.connect_timeout = config_.check_timeout;
    request.total_timeout = config_.check_timeout;
    request.max_body_bytes = kMaxManifestBytes;
    auto response = exchange(http_client(), std::move(request), closing_);
    if (!response) {
      failure = response.error();
      continue;
    }
    if (response->status != 200) {
      failure = status_text(response->status);
      continue;
    }
    if (!response->body) {
      failure = response->body.error().kind() == http_client::HttpError::Kind::BodyTooLarge
                    ? "the update manifest is larger than 1 MiB"
                    : response->body.error().message();
      continue;
    }
    auto release = parse_update_manifest(*response->body, config_.platform);
    if (!release) return std::unexpected(release.error());
    // The same version is no update: running 1.3.0, a manifest with 1.3.0 or 1.2.9 gives an empty
    // answer and 1.3.1 is offered.
    if (release->version <= *current) return std::optional<UpdateRelease>();
    return std::optional(*release);
  }
  return std::unexpected("Failed to check for updates: " + failure);
}

void HttpUpdater::download_and_install(std::function<void(const shell::DownloadProgress&)> progress,
                                       std::function<void(common::Status)> done) {
  worker_.post([this, progress = std::move(progress), done = std::move(done)] {
    std::optional<UpdateRelease> release;
    {
      // Copied out, so the lock is not held through a long download.
      std::lock_guard lock(mutex_);
      release = pending_;
    }
    common::Status status =
        release ? install(*release, progress) : common::Status(std::unexpected("No update is available"));
    main_.post([done, status] { done(status); });
  });
}

// Runs from the cheapest checks to the swap, so a bad key, signature or comment is reported before
// anything is written. The staging folder is removed on each return after its creation, and the
// downloaded archive with it.
common::Status HttpUpdater::install(const UpdateRelease& release,
                            const std::function<void(const shell::DownloadProgress&)>& progress) const {
  if (!config_.installation) return std::unexpected("The update cannot be installed: " + config_.installation.error());
  auto key = parse_minisign_public_key(config_.settings.pubkey);
  if (!key) return std::unexpected(key.error());
  auto signature = parse_minisign_signature(release.signature);
  if (!signature) return std::unexpected(signature.error());
  if (signature->key_id != key->key_id) return std::unexpected("The update is signed with another key");
  // Checked again, with the comment's own signature, once the archive is in.
  if (const std::string named = release_trusted_comment(release); signature->trusted_comment != named)
    return std::unexpected("The update's signature is not for " + named);
  auto staging = UpdateStaging::create(*config_.installation);
  if (!staging) return std::unexpected(staging.error());
  const auto archive = staging->path() / "update.tar.gz";
  auto download = std::make_shared<Download>(::open(archive.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
  if (download->fd < 0) return std::unexpected("Cannot write the download: " + common::os_error_text(errno));
  // The smaller of the two: a manifest size of 31457280 becomes the limit, while a missing size or
  // one above max_download_bytes leaves that maximum, 268435456 by default.
  download->limit = std::min(release.size.value_or(config_.max_download_bytes), config_.max_download_bytes);
  // The callback captures the main thread and not `this`, because an abandoned receiver may still
  // post after the updater is gone. The main thread has to outlive it.
  shell::MainThread& main = main_;
  download->post = [&main, progress](shell::DownloadProgress event) {
    main.post([progress, event] { progress(event); });
  };

  http_client::HttpRequest request;
  request.url = release.url;
  request.connect_timeout = config_.stall_timeout;
  request.total_timeout = config_.download_timeout;
  request.stall_timeout = config_.stall_timeout;
  // The receiver runs on the client's thread and may outlive this call.
  request.body_sink = [download](int status, std::optional<uint64_t> length, std::string_view piece) {
    return download->take(status, length, piece);
  };
  auto response = exchange(http_client(), std::move(request), closing_);
  // Without a response the receiver may still run: its state stays its own.
  if (!response) return std::unexpected("Failed to download the update: " + response.error());
  // Closed before the archive is read again for unpacking. The result is held back so that a more
  // telling reason for a failure is reported first.
  const bool closed = download->close();
  // Asked before the response's own errors, because it holds the exact reason why the receiver
  // stopped the transfer.
  if (!download->refused.empty()) return std::unexpected("Failed to download the update: " + download->refused);
  if (response->status != 200) return std::unexpected("Failed to download the update: " + status_text(response->status));
  if (!response->body) return std::unexpected("Failed to download the update: " + response->body.error().message());
  if (!closed) return std::unexpected("Cannot write the download: " + common::os_error_text(errno));
  // An empty body may never reach the receiver, so the start is posted here and listeners still
  // see it before the end.
  if (!download->started) download->post({shell::DownloadProgress::Kind::Started, std::nullopt, 0});
  // Means only that the bytes have arrived; the signature check and installation follow, and their
  // outcome goes to `done`.
  download->post({shell::DownloadProgress::Kind::Finished, std::nullopt, 0});

  if (auto verified = verify_minisign(*key, *signature, download->hasher.finish()); !verified) return verified;
  return install_update_archive(*config_.installation, archive, *staging);
}

}  // namespace qb::updater

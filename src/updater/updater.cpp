#include "updater/updater.h"

#include <curl/curl.h>
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

#include "common/os_error.h"
#include "updater/minisign.h"

namespace qb::platform {
namespace {

constexpr size_t kMaxManifestBytes = 1024 * 1024;

// Hands the body to `sink` piece by piece, with the status and the announced
// length (-1 when none); a false from the sink stops the transfer.
using BodySink = std::function<bool(long status, curl_off_t length, std::string_view piece)>;

struct Limits {
  std::chrono::milliseconds total{0}, stall{0};
};

struct Fetch {
  CURL* curl;
  const BodySink* sink;
  const std::atomic<bool>* closing;
  bool stopped = false;
};

// Called about once a second and on every piece: ends the transfer when the updater closes.
int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  return static_cast<Fetch*>(user)->closing->load() ? 1 : 0;
}

size_t on_body(char* data, size_t size, size_t count, void* user) {
  auto* fetch = static_cast<Fetch*>(user);
  long status = 0;
  curl_off_t length = -1;
  curl_easy_getinfo(fetch->curl, CURLINFO_RESPONSE_CODE, &status);
  curl_easy_getinfo(fetch->curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
  if (!(*fetch->sink)(status, length, std::string_view(data, size * count))) {
    fetch->stopped = true;
    return CURL_WRITEFUNC_ERROR;
  }
  return size * count;
}

// The response status once the exchange ended, or libcurl's reason it broke
// off. A sink that stopped the transfer reports its own failure.
Result<long> fetch(const std::string& url, Limits limits, const std::atomic<bool>& closing, const BodySink& sink) {
  std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), curl_easy_cleanup);
  if (!curl) return std::unexpected("Failed to create HTTP client");
  Fetch state{curl.get(), &sink, &closing};
  curl_easy_setopt(curl.get(), CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl.get(), CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(curl.get(), CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl.get(), CURLOPT_WRITEFUNCTION, on_body);
  curl_easy_setopt(curl.get(), CURLOPT_WRITEDATA, &state);
  curl_easy_setopt(curl.get(), CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(curl.get(), CURLOPT_XFERINFOFUNCTION, on_progress);
  curl_easy_setopt(curl.get(), CURLOPT_XFERINFODATA, &state);
  if (limits.total.count() > 0) {
    curl_easy_setopt(curl.get(), CURLOPT_TIMEOUT_MS, static_cast<long>(limits.total.count()));
    curl_easy_setopt(curl.get(), CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(limits.total.count()));
  }
  if (limits.stall.count() > 0) {
    // At least one byte a second, averaged over the stall time.
    const long seconds = std::max<long>(1, static_cast<long>((limits.stall.count() + 999) / 1000));
    curl_easy_setopt(curl.get(), CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(curl.get(), CURLOPT_LOW_SPEED_TIME, seconds);
    curl_easy_setopt(curl.get(), CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(limits.stall.count()));
  }
  const CURLcode code = curl_easy_perform(curl.get());
  if (state.stopped) return std::unexpected(std::string());
  if (code != CURLE_OK) return std::unexpected(std::string(curl_easy_strerror(code)));
  long status = 0;
  curl_easy_getinfo(curl.get(), CURLINFO_RESPONSE_CODE, &status);
  return status;
}

std::string status_text(long status) { return "the update server answered " + std::to_string(status); }

}  // namespace

HttpUpdater::HttpUpdater(UpdaterConfig config, MainThread& main_thread)
    : config_(std::move(config)), main_(main_thread) {}

HttpUpdater::~HttpUpdater() { closing_ = true; }

void HttpUpdater::check(std::function<void(Result<std::optional<UpdateInfo>>)> done) {
  worker_.post([this, done = std::move(done)] {
    auto release = find_release();
    Result<std::optional<UpdateInfo>> answer = std::optional<UpdateInfo>();
    if (!release) {
      answer = std::unexpected(release.error());
    } else if (*release) {
      answer = std::optional(UpdateInfo{(*release)->version_text, (*release)->notes, (*release)->date.value_or("")});
    }
    {
      std::lock_guard lock(mutex_);
      if (release) pending_ = *release;
    }
    main_.post([done, answer = std::move(answer)] { done(answer); });
  });
}

Result<std::optional<UpdateRelease>> HttpUpdater::find_release() const {
  auto current = parse_semantic_version(config_.current_version);
  if (!current) return std::unexpected("The running version " + config_.current_version + " is not a semantic version");
  if (config_.settings.endpoints.empty()) return std::unexpected("No update endpoint is configured");
  std::string failure;
  for (const auto& endpoint : config_.settings.endpoints) {
    std::string body;
    std::string too_big;
    auto status = fetch(endpoint, {config_.check_timeout, {}}, closing_, [&](long, curl_off_t, std::string_view piece) {
      body.append(piece);
      if (body.size() <= kMaxManifestBytes) return true;
      too_big = "the update manifest is larger than 1 MiB";
      return false;
    });
    if (!status) {
      failure = too_big.empty() ? status.error() : too_big;
      continue;
    }
    if (*status != 200) {
      failure = status_text(*status);
      continue;
    }
    auto release = parse_update_manifest(body, config_.platform);
    if (!release) return std::unexpected(release.error());
    if (release->version <= *current) return std::optional<UpdateRelease>();
    return std::optional(*release);
  }
  return std::unexpected("Failed to check for updates: " + failure);
}

void HttpUpdater::download_and_install(std::function<void(const DownloadProgress&)> progress,
                                       std::function<void(Status)> done) {
  worker_.post([this, progress = std::move(progress), done = std::move(done)] {
    std::optional<UpdateRelease> release;
    {
      std::lock_guard lock(mutex_);
      release = pending_;
    }
    Status status = release ? install(*release, progress) : Status(std::unexpected("No update is available"));
    main_.post([done, status] { done(status); });
  });
}

Status HttpUpdater::install(const UpdateRelease& release,
                            const std::function<void(const DownloadProgress&)>& progress) const {
  if (!config_.installation) return std::unexpected("The update cannot be installed: " + config_.installation.error());
  auto key = parse_minisign_public_key(config_.settings.pubkey);
  if (!key) return std::unexpected(key.error());
  auto signature = parse_minisign_signature(release.signature);
  if (!signature) return std::unexpected(signature.error());
  if (signature->key_id != key->key_id) return std::unexpected("The update is signed with another key");

  auto staging = UpdateStaging::create(*config_.installation);
  if (!staging) return std::unexpected(staging.error());
  const auto archive = staging->path() / "update.tar.gz";
  const int fd = ::open(archive.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return std::unexpected("Cannot write the download: " + os_error_text(errno));

  FileHasher hasher;
  bool started = false;
  std::string refused;
  const auto post = [&](DownloadProgress event) { main_.post([progress, event] { progress(event); }); };
  auto status = fetch(release.url, {{}, config_.stall_timeout}, closing_, [&](long code, curl_off_t length, std::string_view piece) {
    if (code != 200) {
      refused = status_text(code);
      return false;
    }
    if (!started) {
      started = true;
      post({DownloadProgress::Kind::Started,
            length >= 0 ? std::optional(static_cast<uint64_t>(length)) : std::nullopt, 0});
    }
    for (size_t written = 0; written < piece.size();) {
      const ssize_t n = ::write(fd, piece.data() + written, piece.size() - written);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        refused = "cannot write the download: " + os_error_text(errno);
        return false;
      }
      written += static_cast<size_t>(n);
    }
    hasher.update({reinterpret_cast<const uint8_t*>(piece.data()), piece.size()});
    post({DownloadProgress::Kind::Progress, std::nullopt, piece.size()});
    return true;
  });
  const bool closed = ::close(fd) == 0;
  if (!status) return std::unexpected("Failed to download the update: " + (refused.empty() ? status.error() : refused));
  if (*status != 200) return std::unexpected("Failed to download the update: " + status_text(*status));
  if (!closed) return std::unexpected("Cannot write the download: " + os_error_text(errno));
  if (!started) post({DownloadProgress::Kind::Started, std::nullopt, 0});
  post({DownloadProgress::Kind::Finished, std::nullopt, 0});

  if (auto verified = verify_minisign(*key, *signature, hasher.finish()); !verified) return verified;
  return install_update_archive(*config_.installation, archive, *staging);
}

}  // namespace qb::platform

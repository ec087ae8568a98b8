/*
 * Turns an event into a GET request and resends it until it is accepted, refused or out of
 * retries. `track` merges the common properties into the caller's and passes the finished event to
 * `Inner::attempt`; the reply goes through `classify`, and a failure goes to `settle`, which
 * either finishes or has the sleeper call `attempt` again with a higher count. The callbacks along
 * this path hold a shared pointer to `Inner`, so a report can go on after its `MixpanelClient` is
 * gone. Only the device id and `os` change after creation, each under its own lock.
 */
#include "analytics/mixpanel_client.h"

#include <curl/curl.h>
#include <openssl/evp.h>

#include <algorithm>
#include <charconv>
#include <mutex>
#include <shared_mutex>

#include "common/diagnostics.h"
#include "http_client/http_client.h"
#include "runtime/runtime.h"

namespace qb::analytics {
namespace {

using namespace std::chrono_literals;

// Counts the resends, not the first send, so an event goes out at most four times.
constexpr int kMaxRetries = 3;
constexpr std::chrono::milliseconds kBaseRetryDelay = 1000ms;
// Bounds the doubling delay only; a wait asked for by the service is bounded by `retry_after_cap`
// instead. Three retries reach 4000 ms, so this limit matters only if `kMaxRetries` grows.
constexpr std::chrono::milliseconds kMaxRetryDelay = 10000ms;
// The service answers "1" or a short JSON text.
constexpr size_t kMaxReplyBytes = 64 * 1024;
constexpr std::string_view kAppVersion = QB_APP_VERSION;
constexpr std::string_view kLibName = "quillbeacon-cpp";
constexpr std::string_view kLibVersion = QB_APP_VERSION;

// A failure of the service client; its text follows "Mixpanel request error: ".
struct ServiceFailure {
  std::string text;
  // False ends the report at once; true lets `settle` send again while retries remain.
  bool retryable = false;
  std::optional<std::chrono::seconds> retry_after;  // asked for by the service
};

ServiceFailure final_failure(std::string text) { return {std::move(text), false, std::nullopt}; }
ServiceFailure retryable_failure(std::string text, std::optional<std::chrono::seconds> wait = std::nullopt) {
  return {std::move(text), true, wait};
}

std::string base64(std::string_view bytes) {
  // Four characters for each started group of three bytes, plus one for the NUL that
  // `EVP_EncodeBlock` writes: 5 bytes need 4 * 2 + 1 = 9. The returned length, 8 here, leaves the
  // NUL out, and the resize drops it.
  std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
  int length = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                               reinterpret_cast<const unsigned char*>(bytes.data()), int(bytes.size()));
  out.resize(size_t(length));
  return out;
}

// application/x-www-form-urlencoded, as a query value.
std::string form_encode(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  // Bytes are taken as unsigned so that those above 0x7f still give table indexes from 0 to 15.
  for (unsigned char c : text) {
    bool kept = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '*' ||
                c == '-' || c == '.' || c == '_';
    if (kept) out += char(c);
    else if (c == ' ') out += '+';
    else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

// "<protocol>://<host><base path>" with "track" after its path, then
// "?" and `query` as given (libcurl would lower-case its escapes).
std::optional<std::string> track_url(const AnalyticsEndpoint& endpoint, std::string_view query) {
  CURLU* url = curl_url();
  if (!url) return std::nullopt;
  std::optional<std::string> result;
  char* path = nullptr;
  char* whole = nullptr;
  std::string base = endpoint.protocol + "://" + endpoint.host + endpoint.base_path;
  // Each step runs only if the one before succeeded. The query and fragment are cleared so that
  // nothing from the configured base path ends up between the path and the "?" added here.
  if (curl_url_set(url, CURLUPART_URL, base.c_str(), 0) == CURLUE_OK &&
      curl_url_get(url, CURLUPART_PATH, &path, 0) == CURLUE_OK &&
      curl_url_set(url, CURLUPART_PATH, (std::string(path) + "track").c_str(), 0) == CURLUE_OK &&
      curl_url_set(url, CURLUPART_QUERY, nullptr, 0) == CURLUE_OK &&
      curl_url_set(url, CURLUPART_FRAGMENT, nullptr, 0) == CURLUE_OK &&
      curl_url_get(url, CURLUPART_URL, &whole, 0) == CURLUE_OK)
    result = std::string(whole) + "?" + std::string(query);
  // Reached on success and failure alike; `curl_free` accepts the null pointers left by a chain
  // that stopped early.
  curl_free(path);
  curl_free(whole);
  curl_url_cleanup(url);
  return result;
}

// Whole seconds: visible ASCII, an optional "+", then decimal digits only.
std::optional<std::chrono::seconds> retry_after_of(const http_client::HttpResponse& response) {
  auto value = response.header("Retry-After");
  if (!value) return std::nullopt;
  std::string_view text = *value;
  if (!std::all_of(text.begin(), text.end(), [](char c) { return c >= 0x20 && c < 0x7f; })) return std::nullopt;
  if (text.starts_with('+')) text.remove_prefix(1);
  uint64_t seconds = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), seconds);
  if (text.empty() || error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  // Clamped before the cast, because a larger unsigned value would turn negative as a signed
  // count.
  constexpr uint64_t kLongest = uint64_t(std::chrono::seconds::max().count());
  return std::chrono::seconds(int64_t(std::min(seconds, kLongest)));
}

ServiceFailure exchange_failure(const http_client::HttpError& error) {
  std::string text = "HTTP request failed: " + error.message();
  bool retryable =
      error.kind() == http_client::HttpError::Kind::Connect || error.kind() == http_client::HttpError::Kind::Timeout;
  return retryable ? retryable_failure(std::move(text)) : final_failure(std::move(text));
}

// Success needs both a 2xx status and a body of exactly "1"; any other 2xx body is final. The 413
// and 429 tests must stay ahead of the general 4xx one, which would otherwise make a rate limit
// final. Statuses below 200 and the 3xx ones fall through to the last line.
std::expected<void, ServiceFailure> classify(const http_client::HttpResult& result) {
  if (!result) return std::unexpected(exchange_failure(result.error()));
  const http_client::HttpResponse& response = *result;
  const int status = response.status;
  const std::string code = std::to_string(status);
  if (status >= 200 && status <= 299) {
    // The headers may have arrived while reading the body failed, so this error is judged like one
    // of the exchange itself.
    if (!response.body) return std::unexpected(exchange_failure(response.body.error()));
    if (*response.body == "1") return {};
    return std::unexpected(final_failure("unexpected response: " + response.body_excerpt()));
  }
  if (status == 413) return std::unexpected(final_failure("payload too large (status 413)"));
  if (status == 429) {
    auto wait = retry_after_of(response);
    std::string text = wait ? "rate limited (retry after " + std::to_string(wait->count()) + " s)" : "rate limited";
    return std::unexpected(retryable_failure(std::move(text), wait));
  }
  if (status >= 500) return std::unexpected(retryable_failure("server error: status " + code));
  if (status >= 400) return std::unexpected(final_failure("client error: status " + code + ": " + response.body_excerpt()));
  return std::unexpected(final_failure("unexpected status " + code + ": " + response.body_excerpt()));
}

}  // namespace

// Kept apart from `MixpanelClient` so that pending callbacks can share its ownership.
// `shared_from_this` requires it to be held by a `shared_ptr`, as `create` arranges.
struct MixpanelClient::Inner : std::enable_shared_from_this<Inner> {
  Inner(std::string token, AnalyticsEndpoint endpoint, std::shared_ptr<http_client::HttpClient> http,
        runtime::Runtime& runtime, RetrySleeper sleeper)
      : token(std::move(token)),
        endpoint(std::move(endpoint)),
        http(std::move(http)),
        runtime(runtime),
        sleeper(std::move(sleeper)) {}

  using Finish = std::function<void(std::expected<void, ServiceFailure>)>;

  const std::string token;
  const AnalyticsEndpoint endpoint;
  // Weak, so that a report waiting for its next retry does not keep the HTTP client alive.
  const std::weak_ptr<http_client::HttpClient> http;
  runtime::Runtime& runtime;
  const RetrySleeper sleeper;

  // Guards `device_id` alone: setters take it exclusively, while concurrent `track` calls share
  // it. `os_lock` does the same for `os`.
  mutable std::shared_mutex device_id_lock;
  std::optional<std::string> device_id;
  mutable std::shared_mutex os_lock;
  std::optional<std::string> os;

  // Sends the event once (`retries` made so far), then settles the outcome.
  void attempt(std::shared_ptr<const nlohmann::ordered_json> event, int retries, Finish finish) {
    auto self = shared_from_this();
    // Replaces invalid UTF-8 in the page's texts, where the default handler would throw. The
    // indent of -1 gives the compact form.
    std::string data = base64(event->dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace));
    auto url = track_url(endpoint, "ip=1&verbose=0&data=" + form_encode(data));
    if (!url) {
      // Posted rather than called, so that `finish` does not run inside the caller's `track`.
      runtime.post([self, event, retries, finish] {
        self->settle(final_failure("invalid service URL"), event, retries, finish);
      });
      return;
    }
    auto client = http.lock();
    if (!client) return;  // shutting down: the report is abandoned
    http_client::HttpRequest request;
    request.url = std::move(*url);
    request.total_timeout = endpoint.attempt_timeout;
    request.max_body_bytes = kMaxReplyBytes;
    client->send(std::move(request), [self, event, retries, finish](http_client::HttpResult result) {
      auto outcome = classify(result);
      if (outcome) finish({});
      else self->settle(std::move(outcome.error()), event, retries, finish);
    });
  }

  // The retry rule: give up after the last retry, stop on what retrying
  // cannot mend, else wait and send again.
  void settle(ServiceFailure failure, std::shared_ptr<const nlohmann::ordered_json> event, int retries,
              Finish finish) {
    // Tested before `retryable`, so whatever fails on the fourth send is reported as exhausted
    // retries, with its own text at the end.
    if (retries >= kMaxRetries) {
      finish(std::unexpected(
          final_failure("retries exhausted after " + std::to_string(retries) + " retries: " + failure.text)));
      return;
    }
    if (!failure.retryable) {
      finish(std::unexpected(std::move(failure)));
      return;
    }
    // Without a Retry-After, `retries` of 0, 1 and 2 give 1000, 2000 and 4000 ms. A requested wait
    // is capped while still in seconds, so the conversion to milliseconds cannot overflow on a
    // huge value: 3600 s becomes 120 s by default.
    std::chrono::milliseconds wait =
        failure.retry_after ? std::chrono::milliseconds(std::min(*failure.retry_after, endpoint.retry_after_cap))
                            : std::min(kBaseRetryDelay * (1 << retries), kMaxRetryDelay);
    sleeper(wait, [self = shared_from_this(), event, retries, finish] { self->attempt(event, retries + 1, finish); });
  }
};

std::shared_ptr<MixpanelClient> MixpanelClient::create(std::string token, AnalyticsEndpoint endpoint,
                                                       std::shared_ptr<http_client::HttpClient> http,
                                                       runtime::Runtime& runtime, RetrySleeper sleeper) {
  if (!sleeper)
    sleeper = [&runtime](std::chrono::milliseconds wait, std::function<void()> then) {
      runtime.post_after(wait, std::move(then));
    };
  // Plain `new`, because the constructor is private and `std::make_shared` could not call it.
  return std::shared_ptr<MixpanelClient>(new MixpanelClient(std::make_shared<Inner>(
      std::move(token), std::move(endpoint), std::move(http), runtime, std::move(sleeper))));
}

void MixpanelClient::set_device_id(std::string device_id) {
  std::unique_lock lock(inner_->device_id_lock);
  inner_->device_id = std::move(device_id);
}

void MixpanelClient::set_os(std::string os) {
  std::unique_lock lock(inner_->os_lock);
  inner_->os = std::move(os);
}

void MixpanelClient::track(std::string event_name, std::optional<nlohmann::ordered_json> properties,
                           std::string distinct_id, TrackDone done) {
  if (inner_->token.empty()) {
    // Posted so that `done` runs later on the runtime, as it does for a real send, and not within
    // this call.
    inner_->runtime.post([done = std::move(done)] { done(std::unexpected(AnalyticsError::disabled())); });
    return;
  }
  // Anything but an object is replaced by an empty one, since setting a key on an array or a text
  // would throw.
  nlohmann::ordered_json sent =
      properties && properties->is_object() ? std::move(*properties) : nlohmann::ordered_json::object();
  // Written after the caller's properties, so these values win under the same key.
  sent["distinct_id"] = distinct_id;
  sent["app_version"] = kAppVersion;
  {
    // The value is copied into the event now, so later retries still send what was set when
    // `track` was called.
    std::shared_lock lock(inner_->device_id_lock);
    if (inner_->device_id) sent["$device_id"] = *inner_->device_id;
  }
  {
    std::shared_lock lock(inner_->os_lock);
    if (inner_->os) sent["$os"] = *inner_->os;
  }
  write_line(common::Stream::Err, "[Analytics] Tracking event: " + event_name + " for user: " + distinct_id);

  sent["token"] = inner_->token;
  sent["mp_lib"] = kLibName;
  sent["$lib_version"] = kLibVersion;
  // Shared and const: every attempt encodes the same event without copying it.
  auto event = std::make_shared<const nlohmann::ordered_json>(
      nlohmann::ordered_json{{"event", event_name}, {"properties", std::move(sent)}});

  inner_->attempt(event, 0, [event_name, done = std::move(done)](std::expected<void, ServiceFailure> outcome) {
    if (!outcome) {
      done(std::unexpected(AnalyticsError::request(std::move(outcome.error().text))));
      return;
    }
    write_line(common::Stream::Err, "[Analytics] Event tracked successfully: " + event_name);
    done({});
  });
}

}  // namespace qb::analytics

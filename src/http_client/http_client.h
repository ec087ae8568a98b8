// The process's one HTTP client, shared by the remote services.
//
// A libcurl multi handle driven by one thread of its own: requests are
// queued from any thread, the exchanges run without occupying a runtime
// worker, and each completion is posted to the runtime. Connections are kept
// and reused between requests unless a request asks for a fresh one.
// Certificates are checked against the system CA store, the usual proxy
// variables (http_proxy, https_proxy, no_proxy) apply, only http and https
// are spoken and redirects are never followed.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qb::runtime {
class Runtime;
}

namespace qb::http_client {

using HttpHeader = std::pair<std::string, std::string>;

// Takes the body as it arrives, on the client's thread: the final response's
// status, the length the server announced (none when it gave none) and the
// next piece. A false breaks the exchange off; the response's body then
// fails with "stopped by the receiver".
using HttpBodySink = std::function<bool(int status, std::optional<uint64_t> length, std::string_view piece)>;

struct HttpRequest {
  enum class Method { Get, Post };

  Method method = Method::Get;
  std::string url;  // absolute http or https URL
  std::vector<HttpHeader> headers;
  std::string body;  // sent with Post
  std::chrono::milliseconds connect_timeout{0};  // 0: libcurl's default
  std::chrono::milliseconds total_timeout{0};    // 0: no limit
  bool fresh_connection = false;  // neither reuse a kept connection nor keep this one
  // The longest body accepted; a longer one breaks the exchange off with
  // BodyTooLarge once that much has arrived, so no reply fills the memory.
  size_t max_body_bytes = 1024 * 1024;
  // With a sink the body is handed on piece by piece and not kept (the
  // response's body is then empty), and the sink sets its own limit.
  HttpBodySink body_sink;
  // Ends the exchange with Timeout once less than a byte a second arrived
  // over this long (0: never), however long the whole exchange takes.
  std::chrono::milliseconds stall_timeout{0};
  // Ends the exchange soon after this reads true.
  std::shared_ptr<const std::atomic<bool>> cancel;
};

class HttpError {
 public:
  // InvalidUrl: not an absolute http(s) URL, nothing was sent. Connect: no
  // connection could be made (name resolution, refused, TLS handshake).
  // Timeout: a time-out ran out. BodyTooLarge: the body went past the
  // request's `max_body_bytes`. Transfer: the exchange broke off otherwise.
  enum class Kind { InvalidUrl, Connect, Timeout, BodyTooLarge, Transfer };

  // `cause` defaults to `message`.
  HttpError(Kind kind, std::string message, std::string cause = {})
      : kind_(kind), message_(std::move(message)), cause_(cause.empty() ? message_ : std::move(cause)) {}

  Kind kind() const { return kind_; }
  // libcurl's generic description; never holds the URL.
  const std::string& message() const { return message_; }
  // What happened, in plain words for the person who reads it: "the host
  // could not be found", "the connection was refused", "the TLS check
  // failed", "the service did not answer in time", ...; never holds the URL.
  const std::string& cause() const { return cause_; }

 private:
  Kind kind_;
  std::string message_;
  std::string cause_;
};

struct HttpResponse {
  int status = 0;
  std::vector<HttpHeader> headers;  // of the final response, values trimmed
  // The whole body, or why it could not be read after the headers arrived.
  std::expected<std::string, HttpError> body;

  // The first header of that name, compared without regard to ASCII case.
  std::optional<std::string> header(std::string_view name) const;
  // The body for a log line or an error text: at most `kBodyExcerptBytes`,
  // cut at a character boundary and marked with "…", or why it is missing.
  std::string body_excerpt() const;
};

inline constexpr size_t kBodyExcerptBytes = 1024;

// `text` for a log line: at most `kBodyExcerptBytes`, cut at a character
// boundary and marked with "…".
std::string text_excerpt(std::string_view text);

using HttpResult = std::expected<HttpResponse, HttpError>;
using HttpDone = std::function<void(HttpResult)>;

class HttpClient {
 public:
  // Starts the client's thread; completions are posted to `runtime`, which
  // must outlive the client, so its owner destroys it before the runtime.
  // Fails with "Failed to create HTTP client".
  static std::expected<std::shared_ptr<HttpClient>, std::string> create(runtime::Runtime& runtime);

  ~HttpClient();  // abandons requests in flight: their `done` never runs
  HttpClient(const HttpClient&) = delete;
  HttpClient& operator=(const HttpClient&) = delete;

  // Queues one exchange; `done` runs once on a runtime worker.
  void send(HttpRequest request, HttpDone done);

 private:
  struct Impl;
  explicit HttpClient(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

// The standard reason phrase of `status`, or "<unknown status code>".
std::string_view reason_phrase(int status);

}  // namespace qb::http_client

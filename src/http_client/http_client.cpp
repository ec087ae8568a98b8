/*
 * Runs HTTP exchanges on one thread per client with libcurl's multi interface. A request is queued
 * under a mutex and the thread woken; the thread turns it into a Transfer, which libcurl's
 * callbacks fill with status, headers and body, and from which the result is built once libcurl
 * reports the end. Results go back through the runtime's post, not by a direct call from the
 * client's thread. The queue and the stop flag are shared under the mutex, while running transfers
 * belong to the thread until the destructor has joined it.
 */
#include "http_client/http_client.h"

#include <curl/curl.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <map>
#include <mutex>
#include <thread>

#include "runtime/runtime.h"

namespace qb::http_client {
namespace {

// Folds A to Z by hand, so the locale has no say and bytes above ASCII must match exactly.
bool equals_ignoring_ascii_case(std::string_view a, std::string_view b) {
  auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [&](char x, char y) {
           return lower(x) == lower(y);
         });
}

// Returns a view into `text`, valid as long as its characters are. CR and LF count as blank, so
// the bare line that ends a header block trims to nothing, which on_header relies on.
std::string_view trim_http_whitespace(std::string_view text) {
  auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  return text;
}

// libcurl's words name its own steps; these name what the user can act on.
std::string plain_cause(CURLcode code, long os_errno) {
  switch (code) {
    case CURLE_COULDNT_RESOLVE_HOST: return "the host could not be found";
    case CURLE_COULDNT_RESOLVE_PROXY: return "the proxy could not be found";
    case CURLE_COULDNT_CONNECT:
      // A refusal means something answered for that address but nothing accepts connections on the
      // port; other causes are reported as unreachable.
      return os_errno == ECONNREFUSED ? "the connection was refused" : "the host could not be reached";
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION: return "the TLS check failed";
    case CURLE_OPERATION_TIMEDOUT: return "the service did not answer in time";
    case CURLE_GOT_NOTHING: return "the service closed the connection without an answer";
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
    case CURLE_PARTIAL_FILE: return "the connection broke off";
    default: return curl_easy_strerror(code);
  }
}

// `os_errno`: the system's error of the last connection attempt, if any.
HttpError error_from(CURLcode code, long os_errno = 0) {
  // Codes not listed below stay Transfer, for instance a connection that breaks while receiving.
  HttpError::Kind kind = HttpError::Kind::Transfer;
  switch (code) {
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_CONNECT:
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION: kind = HttpError::Kind::Connect; break;
    case CURLE_OPERATION_TIMEDOUT: kind = HttpError::Kind::Timeout; break;
    case CURLE_URL_MALFORMAT:
    case CURLE_UNSUPPORTED_PROTOCOL: kind = HttpError::Kind::InvalidUrl; break;
    default: break;
  }
  return HttpError(kind, curl_easy_strerror(code), plain_cause(code, os_errno));
}

// Whether `url` is an absolute http(s) URL with a host. The text itself is
// sent, not libcurl's re-written form, which would lower-case escapes.
bool is_absolute_http_url(const std::string& url) {
  CURLU* parsed = curl_url();
  if (!parsed) return false;
  bool valid = false;
  char* scheme = nullptr;
  char* host = nullptr;
  // With no flags set, libcurl refuses text without a scheme, so "example.com/x" fails here
  // instead of being guessed as http.
  if (curl_url_set(parsed, CURLUPART_URL, url.c_str(), 0) == CURLUE_OK &&
      curl_url_get(parsed, CURLUPART_SCHEME, &scheme, 0) == CURLUE_OK &&
      curl_url_get(parsed, CURLUPART_HOST, &host, 0) == CURLUE_OK) {
    std::string_view s(scheme);
    valid = (s == "http" || s == "https") && *host != '\0';
  }
  // Both pointers are still null if an earlier step failed, which curl_free accepts.
  curl_free(scheme);
  curl_free(host);
  curl_url_cleanup(parsed);
  return valid;
}

HttpError body_too_large(size_t limit) {
  return HttpError(HttpError::Kind::BodyTooLarge,
                   "the response body is longer than the limit of " + std::to_string(limit) + " bytes");
}

// The longest prefix of `text` of at most `limit` bytes that ends between characters.
std::string_view utf8_prefix(std::string_view text, size_t limit) {
  // Beyond this return text[limit] exists, so the loop below may read the first byte that is cut
  // off.
  if (text.size() <= limit) return text;
  // Steps back while the first byte cut off is a continuation byte. For "aé" (61 C3 A9) and limit
  // 2, A9 moves the end to 1, C3 stops it there, and "a" is left.
  size_t end = limit;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  return text.substr(0, end);
}

// One exchange in flight, owned by the client's thread.
struct Transfer {
  CURL* easy = nullptr;
  curl_slist* header_list = nullptr;
  HttpDone done;
  // libcurl keeps a pointer to these bytes, not a copy, so they must stay here unchanged until the
  // exchange ends.
  std::string request_body;
  size_t max_body_bytes = 0;
  bool body_too_large = false;
  // When set, pieces of the body go here as they arrive, `body` stays empty and `max_body_bytes`
  // is not applied.
  HttpBodySink sink;
  bool stopped_by_sink = false;
  // May be null; on_progress is installed just for transfers that have it.
  std::shared_ptr<const std::atomic<bool>> cancel;
  int status = 0;                // of the latest status line
  bool headers_complete = false;  // the final (non-1xx) response's headers are in
  std::vector<HttpHeader> headers;
  std::string body;

  // The easy handle must have left the multi handle before this runs; finish() and the client's
  // destructor see to that.
  ~Transfer() {
    curl_slist_free_all(header_list);
    if (easy) curl_easy_cleanup(easy);
  }
};

// libcurl passes one whole header line at a time, not null-terminated. Returning anything but the
// number of bytes given would break the exchange off.
size_t on_header(char* data, size_t size, size_t count, void* user) {
  auto* transfer = static_cast<Transfer*>(user);
  std::string_view line(data, size * count);
  if (line.starts_with("HTTP/")) {
    // A new response begins (after a 1xx, another follows).
    transfer->headers.clear();
    transfer->headers_complete = false;
    transfer->status = 0;
    auto space = line.find(' ');
    if (space != std::string_view::npos) {
      auto digits = line.substr(space + 1);
      // Parsing stops at the first non-digit, so "200 OK" gives 200. If there are no digits, the
      // status stays at the 0 set above.
      std::from_chars(digits.data(), digits.data() + digits.size(), transfer->status);
    }
  } else if (trim_http_whitespace(line).empty()) {
    // The blank line after a 1xx leaves this false, so the header lines of the response that
    // follows are still collected.
    if (transfer->status >= 200) transfer->headers_complete = true;
  } else if (!transfer->headers_complete) {
    // Splits at the first colon, so a value may hold colons itself. Lines after the final headers,
    // such as the trailers of a chunked body, do not get this far.
    auto colon = line.find(':');
    if (colon != std::string_view::npos)
      transfer->headers.emplace_back(std::string(trim_http_whitespace(line.substr(0, colon))),
                                     std::string(trim_http_whitespace(line.substr(colon + 1))));
  }
  return size * count;
}

// Runs on the client's thread, within curl_multi_perform, so a slow sink holds up the client's
// other transfers too.
size_t on_body(char* data, size_t size, size_t count, void* user) {
  auto* transfer = static_cast<Transfer*>(user);
  if (transfer->sink) {
    // Stays -1 when the service announces no length, and the sink then gets nullopt.
    curl_off_t length = -1;
    curl_easy_getinfo(transfer->easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
    const auto announced = length >= 0 ? std::optional(static_cast<uint64_t>(length)) : std::nullopt;
    if (transfer->sink(transfer->status, announced, std::string_view(data, size * count))) return size * count;
    // Lets finish() tell a stop asked for by the sink from a connection that broke.
    transfer->stopped_by_sink = true;
    return CURL_WRITEFUNC_ERROR;
  }
  // The stored body never exceeds the limit, so the subtraction cannot wrap. With a limit of 10
  // and 8 bytes held, a piece of 2 is taken and a piece of 3 ends the exchange, with none of it
  // stored.
  if (size * count > transfer->max_body_bytes - transfer->body.size()) {
    transfer->body_too_large = true;
    return 0;  // libcurl breaks the exchange off
  }
  transfer->body.append(data, size * count);
  return size * count;
}

}  // namespace

// Gives the first match in order of arrival; further headers of the same name have to be read from
// `headers`.
std::optional<std::string> HttpResponse::header(std::string_view name) const {
  for (const auto& [key, value] : headers)
    if (equals_ignoring_ascii_case(key, name)) return value;
  return std::nullopt;
}

// The ellipsis is added on top of kBodyExcerptBytes, so a shortened text can come out slightly
// longer than that.
std::string text_excerpt(std::string_view text) {
  const std::string_view excerpt = utf8_prefix(text, kBodyExcerptBytes);
  return excerpt.size() == text.size() ? std::string(text) : std::string(excerpt) + "…";
}

std::string HttpResponse::body_excerpt() const { return body ? text_excerpt(*body) : body.error().message(); }

// libcurl calls this about once a second and on every piece.
int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  // A non-zero result makes libcurl abort the transfer. `cancel` needs no null check, as start()
  // sets this callback only when there is one.
  return static_cast<Transfer*>(user)->cancel->load() ? 1 : 0;
}

struct HttpClient::Impl {
  explicit Impl(runtime::Runtime& runtime) : runtime(runtime) {}

  // Held by reference, so the runtime must outlive the client.
  runtime::Runtime& runtime;
  CURLM* multi = nullptr;
  std::thread thread;

  std::mutex mutex;  // guards `queued` and `stopping`
  std::vector<std::pair<HttpRequest, HttpDone>> queued;
  bool stopping = false;

  // Keyed by easy handle, since that is how libcurl names a finished transfer.
  std::map<CURL*, std::unique_ptr<Transfer>> running;  // the client's thread only

  void loop();
  void start(HttpRequest request, HttpDone done);
  void finish(CURL* easy, CURLcode code);
  // Hands `done` to the runtime together with its result, so the client's thread does not run it
  // itself and goes straight on with other transfers.
  void complete(HttpDone done, HttpResult result) {
    runtime.post([done = std::move(done), result = std::move(result)]() mutable { done(std::move(result)); });
  }
};

std::expected<std::shared_ptr<HttpClient>, std::string> HttpClient::create(runtime::Runtime& runtime) {
  // Initialised once per process, even with concurrent callers; later calls reuse the first
  // outcome, a failure included.
  static const CURLcode global = curl_global_init(CURL_GLOBAL_DEFAULT);
  const std::string failure = "Failed to create HTTP client";
  if (global != CURLE_OK) return std::unexpected(failure);
  auto impl = std::make_unique<Impl>(runtime);
  impl->multi = curl_multi_init();
  if (!impl->multi) return std::unexpected(failure);
  try {
    // The thread uses the raw pointer, which stays valid when `impl` is moved into the client
    // because the Impl itself does not move. `multi` must be set before this, as the loop uses it
    // at once.
    impl->thread = std::thread([raw = impl.get()] { raw->loop(); });
  } catch (const std::system_error&) {
    // Impl has no destructor that would release the multi handle, so it is done here.
    curl_multi_cleanup(impl->multi);
    return std::unexpected(failure);
  }
  return std::shared_ptr<HttpClient>(new HttpClient(std::move(impl)));
}

HttpClient::HttpClient(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

// Requests still queued or running are dropped without their `done` being called. Must not run on
// the client's own thread, for instance from within a sink, as join() would be waiting for itself.
HttpClient::~HttpClient() {
  {
    std::lock_guard lock(impl_->mutex);
    impl_->stopping = true;
  }
  // Cuts short the loop's wait, which could otherwise delay the join by up to a second.
  curl_multi_wakeup(impl_->multi);
  impl_->thread.join();
  // After the join nothing else touches `running`. Handles leave the multi handle first, then the
  // transfers clean them up, and the multi handle goes last.
  for (auto& [easy, transfer] : impl_->running) curl_multi_remove_handle(impl_->multi, easy);
  impl_->running.clear();
  curl_multi_cleanup(impl_->multi);
}

// Returns without waiting for the exchange; even an invalid URL is reported through `done`. The
// lock is released before the wake-up, so the woken thread need not wait for it.
void HttpClient::send(HttpRequest request, HttpDone done) {
  {
    std::lock_guard lock(impl_->mutex);
    impl_->queued.emplace_back(std::move(request), std::move(done));
  }
  curl_multi_wakeup(impl_->multi);
}

void HttpClient::Impl::loop() {
  for (;;) {
    std::vector<std::pair<HttpRequest, HttpDone>> incoming;
    {
      std::lock_guard lock(mutex);
      // Checked before the queue is taken, so nothing new starts once the client is being
      // destroyed.
      if (stopping) return;
      // Takes the whole queue in one step, so that start() runs without the lock and send() is not
      // held up.
      incoming.swap(queued);
    }
    for (auto& [request, done] : incoming) start(std::move(request), std::move(done));

    int active = 0;
    curl_multi_perform(multi, &active);
    int left = 0;
    while (CURLMsg* message = curl_multi_info_read(multi, &left)) {
      if (message->msg != CURLMSG_DONE) continue;
      // Both values are copied out first, because the message is no longer valid once finish()
      // removes the handle.
      CURL* easy = message->easy_handle;
      CURLcode code = message->data.result;
      finish(easy, code);
    }
    // Sleeps until there is socket activity, a libcurl timer is due, a wake-up comes or a second
    // has passed. A wake-up sent before this call still ends it at once, so a request queued since
    // the swap above is not left waiting.
    curl_multi_poll(multi, nullptr, 0, 1000, nullptr);
  }
}

// Ends in one of two ways: `done` is completed with an error, or the transfer is in `running` and
// finish() completes it later.
void HttpClient::Impl::start(HttpRequest request, HttpDone done) {
  if (!is_absolute_http_url(request.url)) {
    complete(std::move(done), std::unexpected(HttpError(HttpError::Kind::InvalidUrl, "invalid URL")));
    return;
  }
  auto transfer = std::make_unique<Transfer>();
  transfer->easy = curl_easy_init();
  if (!transfer->easy) {
    complete(std::move(done), std::unexpected(error_from(CURLE_OUT_OF_MEMORY)));
    return;
  }
  transfer->done = std::move(done);
  transfer->max_body_bytes = request.max_body_bytes;
  transfer->sink = std::move(request.body_sink);
  transfer->cancel = std::move(request.cancel);
  CURL* easy = transfer->easy;
  // libcurl copies the string, so the request may go out of scope when this method returns.
  curl_easy_setopt(easy, CURLOPT_URL, request.url.c_str());
  curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
  // Redirects are not followed; a 3xx answer reaches the caller as an ordinary response.
  curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L);
  // Keeps libcurl from using signals for timeouts, which is unsuitable in a program with several
  // threads.
  curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, long(request.connect_timeout.count()));
  curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, long(request.total_timeout.count()));
  if (request.stall_timeout.count() > 0) {
    // libcurl counts this in whole seconds, so milliseconds are rounded up: 200 gives 1 and 1500
    // gives 2. Rounding down would make 200 a 0, which turns the check off.
    const long seconds = std::max<long>(1, long((request.stall_timeout.count() + 999) / 1000));
    curl_easy_setopt(easy, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(easy, CURLOPT_LOW_SPEED_TIME, seconds);
  }
  if (transfer->cancel) {
    // libcurl leaves progress calls off unless this is cleared.
    curl_easy_setopt(easy, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, on_progress);
    curl_easy_setopt(easy, CURLOPT_XFERINFODATA, transfer.get());
  }
  if (request.fresh_connection) {
    // Neither takes a connection from the pool nor leaves its own there for later requests.
    curl_easy_setopt(easy, CURLOPT_FRESH_CONNECT, 1L);
    curl_easy_setopt(easy, CURLOPT_FORBID_REUSE, 1L);
  }
  for (const auto& [name, value] : request.headers)
    transfer->header_list = curl_slist_append(transfer->header_list, (name + ": " + value).c_str());
  if (request.method == HttpRequest::Method::Post) {
    // Send the body at once instead of waiting for a "100 Continue".
    transfer->header_list = curl_slist_append(transfer->header_list, "Expect:");
    // Moved before data() is taken: a short string keeps its bytes inside the object, so a pointer
    // into the request's own string would not survive.
    transfer->request_body = std::move(request.body);
    curl_easy_setopt(easy, CURLOPT_POST, 1L);
    curl_easy_setopt(easy, CURLOPT_POSTFIELDS, transfer->request_body.data());
    // The explicit size lets the body contain zero bytes; otherwise libcurl would measure it as a
    // C string.
    curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(transfer->request_body.size()));
  }
  // libcurl does not copy the list, which is why the transfer owns it until the end.
  curl_easy_setopt(easy, CURLOPT_HTTPHEADER, transfer->header_list);
  curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, on_header);
  curl_easy_setopt(easy, CURLOPT_HEADERDATA, transfer.get());
  curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, on_body);
  curl_easy_setopt(easy, CURLOPT_WRITEDATA, transfer.get());

  if (curl_multi_add_handle(multi, easy) != CURLM_OK) {
    complete(std::move(transfer->done), std::unexpected(error_from(CURLE_FAILED_INIT)));
    return;
  }
  // The callbacks hold the Transfer's address; moving the unique_ptr into the map leaves that
  // address unchanged.
  running.emplace(easy, std::move(transfer));
}

void HttpClient::Impl::finish(CURL* easy, CURLcode code) {
  auto found = running.find(easy);
  if (found == running.end()) return;
  // Taken out of the map but kept alive to the end of this method, as the easy handle is still
  // needed below.
  std::unique_ptr<Transfer> transfer = std::move(found->second);
  running.erase(found);
  curl_multi_remove_handle(multi, easy);

  // Without complete headers there is no response to give, so the request as a whole fails. After
  // them, a 200 that breaks off halfway still delivers its status and headers, with the error in
  // `body`.
  if (code != CURLE_OK && !transfer->headers_complete) {
    long os_errno = 0;
    curl_easy_getinfo(easy, CURLINFO_OS_ERRNO, &os_errno);
    complete(std::move(transfer->done), std::unexpected(error_from(code, os_errno)));
    return;
  }
  HttpResponse response;
  response.status = transfer->status;
  response.headers = std::move(transfer->headers);
  // The two flags come before `code`, because both stops also reach here as a libcurl write error,
  // which would hide the real reason.
  if (transfer->body_too_large)
    response.body = std::unexpected(body_too_large(transfer->max_body_bytes));
  else if (transfer->stopped_by_sink)
    response.body = std::unexpected(HttpError(HttpError::Kind::Transfer, "stopped by the receiver"));
  else if (code == CURLE_OK)
    response.body = std::move(transfer->body);
  else
    response.body = std::unexpected(error_from(code));
  complete(std::move(transfer->done), std::move(response));
}

// The returned view refers to string literals, so it stays valid for the whole run.
std::string_view reason_phrase(int status) {
  static const std::map<int, std::string_view> phrases = {
      {100, "Continue"},
      {101, "Switching Protocols"},
      {102, "Processing"},
      {200, "OK"},
      {201, "Created"},
      {202, "Accepted"},
      {203, "Non-Authoritative Information"},
      {204, "No Content"},
      {205, "Reset Content"},
      {206, "Partial Content"},
      {207, "Multi-Status"},
      {208, "Already Reported"},
      {226, "IM Used"},
      {300, "Multiple Choices"},
      {301, "Moved Permanently"},
      {302, "Found"},
      {303, "See Other"},
      {304, "Not Modified"},
      {305, "Use Proxy"},
      {307, "Temporary Redirect"},
      {308, "Permanent Redirect"},
      {400, "Bad Request"},
      {401, "Unauthorized"},
      {402, "Payment Required"},
      {403, "Forbidden"},
      {404, "Not Found"},
      {405, "Method Not Allowed"},
      {406, "Not Acceptable"},
      {407, "Proxy Authentication Required"},
      {408, "Request Timeout"},
      {409, "Conflict"},
      {410, "Gone"},
      {411, "Length Required"},
      {412, "Precondition Failed"},
      {413, "Payload Too Large"},
      {414, "URI Too Long"},
      {415, "Unsupported Media Type"},
      {416, "Range Not Satisfiable"},
      {417, "Expectation Failed"},
      {421, "Misdirected Request"},
      {422, "Unprocessable Entity"},
      {423, "Locked"},
      {424, "Failed Dependency"},
      {426, "Upgrade Required"},
      {428, "Precondition Required"},
      {429, "Too Many Requests"},
      {431, "Request Header Fields Too Large"},
      {451, "Unavailable For Legal Reasons"},
      {500, "Internal Server Error"},
      {501, "Not Implemented"},
      {502, "Bad Gateway"},
      {503, "Service Unavailable"},
      {504, "Gateway Timeout"},
      {505, "HTTP Version Not Supported"},
      {506, "Variant Also Negotiates"},
      {507, "Insufficient Storage"},
      {508, "Loop Detected"},
      {510, "Not Extended"},
      {511, "Network Authentication Required"},
  };
  // A code without an entry, such as 418, gives the placeholder text, so callers always have
  // something to show.
  auto found = phrases.find(status);
  return found == phrases.end() ? "<unknown status code>" : found->second;
}

}  // namespace qb::http_client

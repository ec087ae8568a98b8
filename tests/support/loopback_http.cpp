/*
 * Serves scripted HTTP replies over real loopback sockets. One thread accepts connections and
 * starts a further thread for each, which reads a request, records it, takes the next reply and
 * sends it, until the client leaves or the script cuts the connection. The mutex guards the
 * script, the recorded requests, the open descriptors and the stop flag, and the condition
 * variable announces both new requests and the stop. Shutting down relies on waking the blocked
 * threads before joining them.
 */
#include "support/loopback_http.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace qb::test {
namespace {

// This changes the environment of the whole process, and nothing here restores it.
void unset_proxy_variables() {
  for (const char* name : {"http_proxy", "https_proxy", "all_proxy", "no_proxy", "HTTP_PROXY", "HTTPS_PROXY",
                           "ALL_PROXY", "NO_PROXY"})
    unsetenv(name);
}

std::string lower(std::string_view text) {
  std::string out(text);
  // The lambda takes `unsigned char` because `tolower` is undefined for negative values other than
  // EOF.
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return char(std::tolower(c)); });
  return out;
}

std::string_view trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r')) text.remove_suffix(1);
  return text;
}

// A socket bound to 127.0.0.1 on an ephemeral port, and that port.
std::pair<int, uint16_t> bound_loopback_socket() {
  unset_proxy_variables();
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  // The port was left at 0, so the kernel picks a free one and `getsockname` writes it into
  // `address`. A returned port of 0 therefore means failure.
  if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    ADD_FAILURE() << "cannot bind a loopback socket: " << std::strerror(errno);
    return {fd, 0};
  }
  return {fd, ntohs(address.sin_port)};
}

std::string origin_of(uint16_t port) { return "http://127.0.0.1:" + std::to_string(port); }

bool send_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    // Without MSG_NOSIGNAL, a client that hung up would end the test process with SIGPIPE instead
    // of making the call fail.
    ssize_t sent = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (sent <= 0) return false;
    bytes.remove_prefix(size_t(sent));
  }
  return true;
}

// Reads one request from `fd` (keeping what follows it in `buffer`), or
// nothing when the peer closed or sent something unreadable.
std::optional<RecordedRequest> read_request(int fd, std::string& buffer) {
  auto fill = [&] {
    char chunk[4096];
    ssize_t got = recv(fd, chunk, sizeof chunk, 0);
    if (got <= 0) return false;
    buffer.append(chunk, size_t(got));
    return true;
  };
  size_t end;
  while ((end = buffer.find("\r\n\r\n")) == std::string::npos)
    if (!fill()) return std::nullopt;

  RecordedRequest request;
  // `head` is a view into `buffer`, so the buffer must not change until the headers have been
  // copied out.
  std::string_view head(buffer.data(), end);
  size_t line_end = head.find("\r\n");
  std::string_view request_line = head.substr(0, line_end);
  size_t first = request_line.find(' ');
  // The target lies between the first and the last space: in `GET /a?b=1 HTTP/1.1` these are at 3
  // and 10, which leaves the six characters `/a?b=1`.
  size_t second = request_line.rfind(' ');
  if (first == std::string_view::npos || second <= first) return std::nullopt;
  request.method = request_line.substr(0, first);
  request.target = request_line.substr(first + 1, second - first - 1);
  size_t content_length = 0;
  // `line_end` is the end of the line just handled; it becomes npos on the last header, which is
  // still parsed before the loop ends.
  while (line_end != std::string_view::npos) {
    head.remove_prefix(line_end + 2);
    line_end = head.find("\r\n");
    std::string_view line = head.substr(0, line_end);
    size_t colon = line.find(':');
    if (colon == std::string_view::npos) continue;
    request.headers.emplace_back(std::string(trim(line.substr(0, colon))), std::string(trim(line.substr(colon + 1))));
    if (lower(request.headers.back().first) == "content-length")
      content_length = std::strtoull(request.headers.back().second.c_str(), nullptr, 10);
  }
  // Drops the head and its blank line. What remains is the start of the body and perhaps of the
  // next request, which stays buffered for the next call.
  buffer.erase(0, end + 4);
  while (buffer.size() < content_length)
    if (!fill()) return std::nullopt;
  request.body = buffer.substr(0, content_length);
  buffer.erase(0, content_length);
  return request;
}

std::string reply_head(const ScriptedReply& reply) {
  std::string head = "HTTP/1.1 " + std::to_string(reply.status) + " Scripted\r\n";
  // With no length announced, the client can tell the end of the body only by the connection
  // closing.
  head += reply.endless ? std::string("Connection: close\r\n")
                        : "Content-Length: " + std::to_string(reply.body.size()) + "\r\n";
  for (const auto& [name, value] : reply.headers) head += name + ": " + value + "\r\n";
  return head + "\r\n";
}

}  // namespace

std::optional<std::string> RecordedRequest::header(std::string_view name) const {
  for (const auto& [key, value] : headers)
    if (lower(key) == lower(name)) return value;
  return std::nullopt;
}

LoopbackHttpServer::LoopbackHttpServer() {
  std::tie(listener_, port_) = bound_loopback_socket();
  if (port_ == 0 || listen(listener_, 64) != 0) {
    ADD_FAILURE() << "cannot listen on a loopback socket";
    return;
  }
  acceptor_ = std::thread([this] { accept_loop(); });
}

LoopbackHttpServer::~LoopbackHttpServer() {
  {
    std::lock_guard lock(mutex_);
    // Set under the lock that `accept_loop` takes, so a new connection is either in the set and
    // shut down here, or sees the flag and is closed there.
    stopping_ = true;
    for (int fd : open_connections_) shutdown(fd, SHUT_RDWR);
  }
  changed_.notify_all();
  // Wakes the blocked `accept4`. The descriptor itself is closed after the joins, so its number
  // cannot be reused while the acceptor still needs it.
  if (listener_ >= 0) shutdown(listener_, SHUT_RDWR);
  if (acceptor_.joinable()) acceptor_.join();
  // The acceptor is the one thread that adds to this list, so it has to be joined before the list
  // is walked.
  for (auto& thread : connection_threads_) thread.join();
  if (listener_ >= 0) close(listener_);
}

std::string LoopbackHttpServer::host() const { return "127.0.0.1:" + std::to_string(port_); }
std::string LoopbackHttpServer::origin() const { return origin_of(port_); }

void LoopbackHttpServer::script(std::vector<ScriptedReply> replies) {
  std::lock_guard lock(mutex_);
  replies_.assign(replies.begin(), replies.end());
}

std::vector<RecordedRequest> LoopbackHttpServer::requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

bool LoopbackHttpServer::wait_for_requests(size_t count, std::chrono::milliseconds timeout) const {
  std::unique_lock lock(mutex_);
  // Counts all requests since the server started; a new script does not reset the number.
  return changed_.wait_for(lock, timeout, [&] { return requests_.size() >= count; });
}

void LoopbackHttpServer::accept_loop() {
  for (int connection = 1;; ++connection) {
    int fd = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    std::lock_guard lock(mutex_);
    if (fd < 0 || stopping_) {
      if (fd >= 0) close(fd);
      return;
    }
    // Registered before its thread starts, so the destructor can find the descriptor and `serve`
    // can remove it.
    open_connections_.insert(fd);
    connection_threads_.emplace_back([this, fd, connection] { serve(fd, connection); });
  }
}

ScriptedReply LoopbackHttpServer::next_reply() {
  std::lock_guard lock(mutex_);
  if (replies_.empty()) return {};
  ScriptedReply reply = replies_.front();
  // The last reply stays in the queue: a script of A and B answers A, B, B and so on.
  if (replies_.size() > 1) replies_.pop_front();
  return reply;
}

bool LoopbackHttpServer::stopped() const {
  std::lock_guard lock(mutex_);
  return stopping_;
}

bool LoopbackHttpServer::pause(std::chrono::milliseconds delay) {
  std::unique_lock lock(mutex_);
  // `wait_for` returns the predicate's value, true when the server stopped, hence the negation.
  // The lock is released during the wait.
  return !changed_.wait_for(lock, delay, [&] { return stopping_; });
}

void LoopbackHttpServer::serve(int fd, int connection) {
  std::string buffer;
  while (auto request = read_request(fd, buffer)) {
    request->connection = connection;
    {
      std::lock_guard lock(mutex_);
      requests_.push_back(std::move(*request));
    }
    // Announced before the reply's delay, so a test can act while its request is still unanswered.
    changed_.notify_all();
    ScriptedReply reply = next_reply();
    if (!pause(reply.delay) || reply.cut == ScriptedReply::Cut::BeforeReply) break;
    if (reply.endless) {
      send_all(fd, reply_head(reply));
      while (!stopped() && send_all(fd, reply.body)) {
      }
      break;
    }
    if (reply.cut == ScriptedReply::Cut::InBody) {
      // The head announces the full size: a body of 10 bytes is declared as 10, but 5 are sent.
      send_all(fd, reply_head(reply) + reply.body.substr(0, reply.body.size() / 2));
      break;
    }
    if (!send_all(fd, reply_head(reply) + reply.body)) break;
  }
  std::lock_guard lock(mutex_);
  // Removal and close share one lock; otherwise the destructor could shut down a descriptor number
  // that had already been reused.
  open_connections_.erase(fd);
  close(fd);
}

ClosedPort::ClosedPort() { std::tie(fd_, port_) = bound_loopback_socket(); }

ClosedPort::~ClosedPort() {
  if (fd_ >= 0) close(fd_);
}

std::string ClosedPort::host() const { return "127.0.0.1:" + std::to_string(port_); }
std::string ClosedPort::origin() const { return origin_of(port_); }

}  // namespace qb::test

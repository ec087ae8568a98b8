// A scriptable HTTP/1.1 server on 127.0.0.1 for tests of the remote
// services: each request takes the next scripted reply (status, headers,
// body, a delay, or an abrupt close) and is recorded with the connection it
// came on. Both classes unset the proxy variables when made, so requests go
// straight to the loopback address. `wait_for` collects a callback's outcome.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <future>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace qb::test {

using HeaderList = std::vector<std::pair<std::string, std::string>>;

struct ScriptedReply {
  // BeforeReply: the connection is closed without a byte of reply. InBody:
  // the whole body is announced, half of it sent, then the connection closed.
  enum class Cut { None, BeforeReply, InBody };

  ScriptedReply(int status = 200, std::string body = "", HeaderList headers = {},
                std::chrono::milliseconds delay = std::chrono::milliseconds(0), Cut cut = Cut::None)
      : status(status), body(std::move(body)), headers(std::move(headers)), delay(delay), cut(cut) {}

  int status = 200;
  std::string body;
  HeaderList headers;
  std::chrono::milliseconds delay{0};  // before anything is sent
  Cut cut = Cut::None;
  // No Content-Length: the body is sent again and again until the client
  // hangs up or the server stops, like a server that never ends.
  bool endless = false;
};

struct RecordedRequest {
  std::string method;
  std::string target;  // path and query exactly as sent
  HeaderList headers;
  std::string body;
  int connection = 0;  // connections are numbered from 1 in accepting order

  // The first header of that name, compared without regard to ASCII case.
  std::optional<std::string> header(std::string_view name) const;
};

class LoopbackHttpServer {
 public:
  LoopbackHttpServer();  // answers 200 with an empty body until scripted
  ~LoopbackHttpServer();
  LoopbackHttpServer(const LoopbackHttpServer&) = delete;
  LoopbackHttpServer& operator=(const LoopbackHttpServer&) = delete;

  uint16_t port() const { return port_; }
  std::string host() const;    // "127.0.0.1:<port>"
  std::string origin() const;  // "http://127.0.0.1:<port>"

  // The replies in order; the last one answers every request after it.
  void script(std::vector<ScriptedReply> replies);
  std::vector<RecordedRequest> requests() const;
  // Waits until `count` requests have arrived; false when `timeout` ran out.
  bool wait_for_requests(size_t count, std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;

 private:
  void accept_loop();
  void serve(int fd, int connection);
  ScriptedReply next_reply();
  // Waits `delay` unless the server stops first; false when it stopped.
  bool pause(std::chrono::milliseconds delay);
  bool stopped() const;

  int listener_ = -1;
  uint16_t port_ = 0;
  std::thread acceptor_;

  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  bool stopping_ = false;
  std::deque<ScriptedReply> replies_;
  std::vector<RecordedRequest> requests_;
  std::set<int> open_connections_;
  std::vector<std::thread> connection_threads_;
};

// A loopback port that refuses connections while the object lives (bound,
// never listening, so no other test can take it).
class ClosedPort {
 public:
  ClosedPort();
  ~ClosedPort();
  ClosedPort(const ClosedPort&) = delete;
  ClosedPort& operator=(const ClosedPort&) = delete;

  uint16_t port() const { return port_; }
  std::string host() const;    // "127.0.0.1:<port>"
  std::string origin() const;  // "http://127.0.0.1:<port>"

 private:
  int fd_ = -1;
  uint16_t port_ = 0;
};

// The value of a remote call's callback; fails the test and stops it when
// none comes within 20 s, so a lost callback cannot hang the suite.
template <class T>
T wait_for(std::future<T> future) {
  if (future.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
    ADD_FAILURE() << "no outcome within 20 s";
    std::abort();
  }
  return future.get();
}

}  // namespace qb::test

#include "linux/single_instance.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <optional>
#include <system_error>

#include "common/os_error.h"

namespace qb::linux {
namespace {

// Longest wait of a later launch for the running instance, which may be
// just starting (lock held, socket not yet listening).
constexpr auto kAnswerWait = std::chrono::seconds(5);
constexpr auto kRetryPause = std::chrono::milliseconds(50);
// The whole exchange of one connection, however slowly its bytes come.
constexpr auto kConnectionDeadline = std::chrono::seconds(2);
// Connections read at once; a new one beyond these drops the oldest.
constexpr size_t kMaxOpenConnections = 32;
constexpr size_t kMaxMessage = 64 * 1024;
constexpr char kAccepted = '1', kRefused = '0';

common::Result<sockaddr_un> socket_address(const std::filesystem::path& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (path.native().size() >= sizeof(address.sun_path))
    return std::unexpected("the socket path " + path.string() + " is too long");
  std::memcpy(address.sun_path, path.c_str(), path.native().size() + 1);
  return address;
}

std::string os_failure(const std::string& what) { return what + ": " + common::os_error_text(errno); }

bool write_all(int fd, const std::string& bytes) {
  size_t sent = 0;
  while (sent < bytes.size()) {
    const ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    sent += static_cast<size_t>(n);
  }
  return true;
}

void set_receive_timeout(int fd, std::chrono::seconds timeout) {
  timeval limit{static_cast<time_t>(timeout.count()), 0};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof(limit));
}

// One try at handing `args` to the instance listening at `address`: each
// argument ends with a NUL, the end of the message is the end of the
// stream; the instance answers "1", or "0" to a message over the limit,
// which it may do before reading it all. None when nobody takes it: nothing
// listens there, or the instance went away before it answered (it gave up
// its claim); `cause` then says why.
std::optional<common::Status> try_hand_over(const sockaddr_un& address, const std::vector<std::string>& args,
                                            std::string& cause) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return std::unexpected(os_failure("Cannot make a socket"));
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0) {
    cause = common::os_error_text(errno);
    ::close(fd);
    return std::nullopt;
  }
  std::string message;
  for (const auto& arg : args) message += arg + '\0';
  set_receive_timeout(fd, kAnswerWait);
  // A refusal may cut the sending short; the answer is read all the same.
  if (write_all(fd, message)) ::shutdown(fd, SHUT_WR);
  char ack = 0;
  const ssize_t received = ::recv(fd, &ack, 1, 0);
  const int error = errno;
  ::close(fd);
  if (received == 1 && ack == kAccepted) return common::Status();
  if (received == 1 && ack == kRefused)
    return std::unexpected("The running instance refused the arguments: they are longer than 64 KiB");
  if (received == 0 || (received < 0 && error == ECONNRESET)) {
    cause = "the running instance went away";
    return std::nullopt;
  }
  return std::unexpected("The running instance did not answer");
}

// A later launch's connection while its message comes in.
struct Connection {
  int fd;
  std::chrono::steady_clock::time_point deadline;
  std::string message;
};

enum class Reading { Waiting, Complete, Finished };

// Takes what has arrived. Complete: the message ended; Finished: the
// connection is done with (refused, broken or malformed).
Reading read_more(Connection& connection) {
  char buffer[4096];
  while (true) {
    const ssize_t n = ::recv(connection.fd, buffer, sizeof(buffer), 0);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno == EAGAIN || errno == EWOULDBLOCK ? Reading::Waiting : Reading::Finished;
    if (n == 0) return Reading::Complete;
    connection.message.append(buffer, static_cast<size_t>(n));
    if (connection.message.size() > kMaxMessage) {
      write_all(connection.fd, std::string(1, kRefused));
      return Reading::Finished;
    }
  }
}

// The arguments of a complete message, or none when it is malformed.
std::optional<std::vector<std::string>> arguments_of(const std::string& message) {
  std::vector<std::string> args;
  for (size_t start = 0; start < message.size();) {
    const size_t end = message.find('\0', start);
    if (end == std::string::npos) return std::nullopt;
    args.push_back(message.substr(start, end - start));
    start = end + 1;
  }
  return args;
}

// Only this user's own launches are heard.
bool from_this_user(int fd) {
  ucred peer{};
  socklen_t length = sizeof(peer);
  return ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &length) == 0 && peer.uid == ::geteuid();
}

int milliseconds_until(std::chrono::steady_clock::time_point deadline) {
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
  return static_cast<int>(std::max<int64_t>(left.count(), 0));
}

}  // namespace

common::Result<bool> SingleInstance::hand_over_if_listening(const std::filesystem::path& folder,
                                                          const std::string& identifier,
                                                          const std::vector<std::string>& args) {
  auto address = socket_address(folder / (identifier + ".socket"));
  if (!address) return std::unexpected(address.error());
  std::string cause;
  auto handed = try_hand_over(*address, args, cause);
  if (!handed) return false;
  if (!*handed) return std::unexpected(handed->error());
  return true;
}

common::Result<std::unique_ptr<SingleInstance>> SingleInstance::claim(const std::filesystem::path& folder,
                                                              const std::string& identifier,
                                                              const std::vector<std::string>& args) {
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  if (error)
    return std::unexpected("Cannot create the folder " + folder.string() + ": " + common::os_error_text(error));
  const auto lock_path = folder / (identifier + ".lock");
  const auto socket_path = folder / (identifier + ".socket");
  auto address = socket_address(socket_path);
  if (!address) return std::unexpected(address.error());

  // Another launch holds the claim: it is handed the arguments once it
  // listens; one that gives up its claim meanwhile leaves it to this one.
  const auto deadline = std::chrono::steady_clock::now() + kAnswerWait;
  std::string cause;
  int lock_fd = -1;
  while (true) {
    lock_fd = ::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (lock_fd < 0) return std::unexpected(os_failure("Cannot open the lock file " + lock_path.string()));
    if (::flock(lock_fd, LOCK_EX | LOCK_NB) == 0) break;
    const int locked = errno;
    ::close(lock_fd);
    if (locked != EWOULDBLOCK)
      return std::unexpected("Cannot lock " + lock_path.string() + ": " + common::os_error_text(locked));
    if (auto handed = try_hand_over(*address, args, cause)) {
      if (!*handed) return std::unexpected(handed->error());
      return nullptr;
    }
    if (std::chrono::steady_clock::now() >= deadline)
      return std::unexpected("The running instance cannot be reached: " + cause);
    std::this_thread::sleep_for(kRetryPause);
  }

  // Holding the lock, any socket file left is from an instance that died.
  ::unlink(socket_path.c_str());
  const int listen_fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listen_fd < 0 || ::bind(listen_fd, reinterpret_cast<const sockaddr*>(&*address), sizeof(*address)) != 0 ||
      ::chmod(socket_path.c_str(), 0600) != 0 || ::listen(listen_fd, 8) != 0) {
    auto failure = os_failure("Cannot listen on " + socket_path.string());
    if (listen_fd >= 0) ::close(listen_fd);
    ::close(lock_fd);
    return std::unexpected(failure);
  }
  const int wake_fd = ::eventfd(0, EFD_CLOEXEC);
  if (wake_fd < 0) {
    auto failure = os_failure("Cannot make an event descriptor");
    ::close(listen_fd);
    ::unlink(socket_path.c_str());
    ::close(lock_fd);
    return std::unexpected(failure);
  }
  return std::unique_ptr<SingleInstance>(new SingleInstance(lock_fd, listen_fd, wake_fd, socket_path));
}

SingleInstance::SingleInstance(int lock_fd, int listen_fd, int wake_fd, std::filesystem::path socket_path)
    : lock_fd_(lock_fd),
      listen_fd_(listen_fd),
      wake_fd_(wake_fd),
      socket_path_(std::move(socket_path)),
      listener_([this] { listen_loop(); }) {}

void SingleInstance::on_second_launch(SecondLaunch second_launch) {
  std::lock_guard lock(delivery_);
  second_launch_ = std::move(second_launch);
  for (auto& args : waiting_) second_launch_(std::move(args));
  waiting_.clear();
}

void SingleInstance::deliver(std::vector<std::string> args) {
  std::lock_guard lock(delivery_);
  if (second_launch_) second_launch_(std::move(args));
  else waiting_.push_back(std::move(args));
}

SingleInstance::~SingleInstance() {
  const uint64_t one = 1;
  (void)!::write(wake_fd_, &one, sizeof(one));
  listener_.join();
  ::close(wake_fd_);
  ::close(listen_fd_);
  ::unlink(socket_path_.c_str());
  ::close(lock_fd_);  // releases the lock
}

void SingleInstance::listen_loop() {
  std::vector<Connection> open;  // in accepting order, so the first has the nearest deadline
  while (true) {
    std::vector<pollfd> fds = {{listen_fd_, POLLIN, 0}, {wake_fd_, POLLIN, 0}};
    for (const auto& connection : open) fds.push_back({connection.fd, POLLIN, 0});
    const int timeout = open.empty() ? -1 : milliseconds_until(open.front().deadline);
    if (::poll(fds.data(), fds.size(), timeout) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (fds[1].revents) break;

    std::vector<bool> done(open.size(), false);
    for (size_t i = 0; i < open.size(); ++i) {
      if (!fds[i + 2].revents) continue;
      const Reading reading = read_more(open[i]);
      if (reading == Reading::Waiting) continue;
      done[i] = true;
      auto args = reading == Reading::Complete ? arguments_of(open[i].message) : std::nullopt;
      if (!args) continue;
      deliver(std::move(*args));
      write_all(open[i].fd, std::string(1, kAccepted));
    }
    const auto now = std::chrono::steady_clock::now();
    for (size_t i = open.size(); i-- > 0;) {
      if (!done[i] && open[i].deadline > now) continue;
      ::close(open[i].fd);
      open.erase(open.begin() + static_cast<std::ptrdiff_t>(i));
    }

    if (!(fds[0].revents & POLLIN)) continue;
    const int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (fd < 0) continue;
    if (!from_this_user(fd)) {
      ::close(fd);
      continue;
    }
    if (open.size() == kMaxOpenConnections) {
      ::close(open.front().fd);
      open.erase(open.begin());
    }
    open.push_back({fd, now + kConnectionDeadline, {}});
  }
  for (const auto& connection : open) ::close(connection.fd);
}

}  // namespace qb::linux

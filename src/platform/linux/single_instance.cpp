/*
 * Lets one process per folder and identifier hold a file lock, and makes later launches pass their
 * arguments to it over a Unix socket. claim() settles the role: the lock holder gets an object
 * with a listener thread, while a launch that finds the lock taken goes through hand_over() and
 * gets null. listen_loop() passes accepted connections to answer(), which acknowledges a complete
 * message and calls the callback on the listener thread. The lock spans the socket file's life: it
 * is taken before the file is made and released after the file is removed.
 */
#include "platform/linux/single_instance.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <system_error>

#include "common/os_error.h"

namespace qb::platform {
namespace {

// Longest wait of a later launch for the running instance, which may be
// just starting (lock held, socket not yet listening).
constexpr auto kAnswerWait = std::chrono::seconds(5);
constexpr auto kRetryPause = std::chrono::milliseconds(50);
constexpr int kReadTimeoutSeconds = 2;
constexpr size_t kMaxMessage = 64 * 1024;

Result<sockaddr_un> socket_address(const std::filesystem::path& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // The terminating NUL must fit too: with Linux's 108-byte sun_path, a path of 107 bytes passes
  // and one of 108 is refused.
  if (path.native().size() >= sizeof(address.sun_path))
    return std::unexpected("the socket path " + path.string() + " is too long");
  std::memcpy(address.sun_path, path.c_str(), path.native().size() + 1);
  return address;
}

// Reads errno, so call it before any cleanup that could overwrite the value.
std::string os_failure(const std::string& what) { return what + ": " + os_error_text(errno); }

bool write_all(int fd, const std::string& bytes) {
  size_t sent = 0;
  while (sent < bytes.size()) {
    // send may take just part of the bytes, hence the offset. MSG_NOSIGNAL turns a closed peer
    // into an error return instead of a SIGPIPE that would end the process.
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

// Hands `args` to the running instance: each argument ends with a NUL, the
// end of the message is the end of the stream; the instance answers "1".
Status hand_over(const sockaddr_un& address, const std::vector<std::string>& args) {
  const auto deadline = std::chrono::steady_clock::now() + kAnswerWait;
  std::string cause;
  // A failed connect is retried until the deadline, on a fresh socket. Once connected there is one
  // attempt, since sending again could deliver the same launch twice.
  while (std::chrono::steady_clock::now() < deadline) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return std::unexpected(os_failure("Cannot make a socket"));
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0) {
      cause = os_error_text(errno);
      ::close(fd);
      std::this_thread::sleep_for(kRetryPause);
      continue;
    }
    std::string message;
    // The arguments "a" and "bc" become the five bytes a, NUL, b, c, NUL; an empty argument is a
    // lone NUL.
    for (const auto& arg : args) message += arg + '\0';
    set_receive_timeout(fd, kAnswerWait);
    char ack = 0;
    // Closing the write side is what ends the reader's loop in answer(). Without it both ends
    // would wait for each other until a timeout.
    const bool answered = write_all(fd, message) && ::shutdown(fd, SHUT_WR) == 0 && ::recv(fd, &ack, 1, 0) == 1;
    ::close(fd);
    if (answered && ack == '1') return {};
    return std::unexpected("The running instance did not answer");
  }
  return std::unexpected("The running instance cannot be reached: " + cause);
}

}  // namespace

// A null pointer is a success: the arguments were handed over and acknowledged. An error means
// that this launch neither became the instance nor got an answer from one.
Result<std::unique_ptr<SingleInstance>> SingleInstance::claim(const std::filesystem::path& folder,
                                                              const std::string& identifier,
                                                              const std::vector<std::string>& args,
                                                              SecondLaunch second_launch) {
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  if (error) return std::unexpected("Cannot create the folder " + folder.string() + ": " + os_error_text(error));
  const auto lock_path = folder / (identifier + ".lock");
  const auto socket_path = folder / (identifier + ".socket");
  auto address = socket_address(socket_path);
  if (!address) return std::unexpected(address.error());

  const int lock_fd = ::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (lock_fd < 0) return std::unexpected(os_failure("Cannot open the lock file " + lock_path.string()));
  // The kernel drops a flock when its last descriptor closes, even after a crash, so a leftover
  // lock file does not block the next start.
  if (::flock(lock_fd, LOCK_EX | LOCK_NB) != 0) {
    const int cause = errno;
    ::close(lock_fd);
    if (cause != EWOULDBLOCK) return std::unexpected("Cannot lock " + lock_path.string() + ": " + os_error_text(cause));
    auto handed = hand_over(*address, args);
    if (!handed) return std::unexpected(handed.error());
    return nullptr;
  }

  // Holding the lock, any socket file left is from an instance that died.
  ::unlink(socket_path.c_str());
  const int listen_fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listen_fd < 0 || ::bind(listen_fd, reinterpret_cast<const sockaddr*>(&*address), sizeof(*address)) != 0 ||
      ::chmod(socket_path.c_str(), 0600) != 0 || ::listen(listen_fd, 8) != 0) {
    // The text is built before the closes below, which may change errno.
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
  return std::unique_ptr<SingleInstance>(
      new SingleInstance(lock_fd, listen_fd, wake_fd, socket_path, std::move(second_launch)));
}

// The thread starts during construction and uses the descriptors and second_launch_, so listener_
// has to be declared after them in the class: members are initialised in declaration order, not in
// the order of this list.
SingleInstance::SingleInstance(int lock_fd, int listen_fd, int wake_fd, std::filesystem::path socket_path,
                               SecondLaunch second_launch)
    : lock_fd_(lock_fd),
      listen_fd_(listen_fd),
      wake_fd_(wake_fd),
      socket_path_(std::move(socket_path)),
      second_launch_(std::move(second_launch)),
      listener_([this] { listen_loop(); }) {}

// The write wakes poll, and the join must come before the closes so that the thread never uses a
// closed descriptor. It also waits for a running callback, so the object must not be destroyed
// from within that callback. The socket file goes before the lock; otherwise a new instance could
// bind its own file and lose it here.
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
  while (true) {
    pollfd fds[2] = {{listen_fd_, POLLIN, 0}, {wake_fd_, POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    // Checked before the listening socket, so shutdown wins over connections still queued.
    if (fds[1].revents) return;
    const int connection = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (connection < 0) continue;
    answer(connection);
    ::close(connection);
  }
}

void SingleInstance::answer(int connection) {
  // Only this user's own launches are heard.
  ucred peer{};
  socklen_t length = sizeof(peer);
  if (::getsockopt(connection, SOL_SOCKET, SO_PEERCRED, &peer, &length) != 0 || peer.uid != ::geteuid()) return;
  // Connections are served one at a time, so a silent peer would hold up later launches and the
  // destructor's join. The limit applies to each recv, not to the whole message.
  set_receive_timeout(connection, std::chrono::seconds(kReadTimeoutSeconds));
  std::string message;
  char buffer[4096];
  while (message.size() <= kMaxMessage) {
    const ssize_t n = ::recv(connection, buffer, sizeof(buffer), 0);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return;
    if (n == 0) break;
    message.append(buffer, static_cast<size_t>(n));
  }
  // Exactly 65536 bytes still pass. A longer message is dropped without an answer, which the
  // sender reports as a failure.
  if (message.size() > kMaxMessage) return;
  std::vector<std::string> args;
  // For a, NUL, b, c, NUL the pairs of start and end are 0, 1 and 2, 4; start then reaches 5, the
  // size, and the loop ends. A last argument without its NUL rejects the whole message.
  for (size_t start = 0; start < message.size();) {
    const size_t end = message.find('\0', start);
    if (end == std::string::npos) return;
    args.push_back(message.substr(start, end - start));
    start = end + 1;
  }
  // Answering before the callback keeps the other launch from waiting for however long the
  // callback takes.
  write_all(connection, "1");
  if (second_launch_) second_launch_(std::move(args));
}

}  // namespace qb::platform

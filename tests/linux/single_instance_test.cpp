#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <thread>

#include "support/child_process.h"
#include "support/temp_dir.h"

namespace qb::test {
namespace {

class SingleInstanceTest : public ::testing::Test {
 protected:
  std::unique_ptr<ChildProcess> launch(std::vector<std::string> args, std::map<std::string, std::string> env = {}) {
    env["XDG_RUNTIME_DIR"] = runtime_.path();
    return std::make_unique<ChildProcess>(QB_SINGLE_INSTANCE_PROBE, args, env);
  }

  // A connection to the running instance that sends what the test says.
  int connect_to_instance() {
    const std::string path = (runtime_ / "com.korvane.quillbeacon.socket").string();
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    EXPECT_EQ(::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)), 0) << std::strerror(errno);
    return fd;
  }

  TempDir runtime_;
};

TEST_F(SingleInstanceTest, ALaterLaunchReachesTheRunningInstanceAndEnds) {
  auto first = launch({});
  ASSERT_EQ(first->read_line(), "running");
  for (const auto& args : std::vector<std::vector<std::string>>{{"--hidden"}, {}, {"a b", "--hidden"}}) {
    auto second = launch(args);
    EXPECT_EQ(second->read_line(), "handed over");
    EXPECT_EQ(second->wait(), 0);
  }
  EXPECT_EQ(first->read_line(), "second launch: [--hidden]");
  EXPECT_EQ(first->read_line(), "second launch:");
  EXPECT_EQ(first->read_line(), "second launch: [a b] [--hidden]");
  first->close_input();
  EXPECT_EQ(first->wait(), 0);

  // The instance let go when it ended: the next launch runs.
  auto next = launch({"--hidden"});
  EXPECT_EQ(next->read_line(), "running");
}

TEST_F(SingleInstanceTest, AnInstanceThatDiedLeavesNothingInTheWay) {
  auto first = launch({});
  ASSERT_EQ(first->read_line(), "running");
  first->kill(SIGKILL);
  ASSERT_TRUE(first->wait().has_value());
  ASSERT_TRUE(std::filesystem::exists(runtime_ / "com.korvane.quillbeacon.socket")) << "a stale socket is left";

  auto second = launch({});
  EXPECT_EQ(second->read_line(), "running");
  auto third = launch({"--hidden"});
  EXPECT_EQ(third->read_line(), "handed over");
  EXPECT_EQ(second->read_line(), "second launch: [--hidden]");
}

// A start that failed gives up its claim while it shows its message: a
// launch whose hand-over reached it as it went becomes the instance instead
// of failing.
TEST_F(SingleInstanceTest, AnInstanceThatGivesUpItsClaimLeavesItToTheLaunchWaitingForIt) {
  const int lock = ::open((runtime_ / "com.korvane.quillbeacon.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  ASSERT_EQ(::flock(lock, LOCK_EX | LOCK_NB), 0);
  const auto socket_path = runtime_ / "com.korvane.quillbeacon.socket";
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, socket_path.c_str(), socket_path.native().size() + 1);
  const int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_EQ(::bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof(address)), 0);
  ASSERT_EQ(::listen(listener, 8), 0);

  auto reached = launch({"--hidden"});
  // Its hand-over has arrived; the instance goes away without answering,
  // as it does when it gives up its claim.
  const int connection = ::accept(listener, nullptr, nullptr);
  ASSERT_GE(connection, 0);
  ::close(connection);
  ::close(listener);
  ::unlink(socket_path.c_str());
  ::close(lock);
  EXPECT_EQ(reached->read_line(), "running");

  auto later = launch({"--hidden"});
  EXPECT_EQ(later->read_line(), "handed over");
  EXPECT_EQ(reached->read_line(), "second launch: [--hidden]");
}

TEST_F(SingleInstanceTest, LaunchesHeardBeforeTheInstanceHasItsHandlerWaitForIt) {
  auto first = launch({}, {{"QB_PROBE_HOLD", "1"}});
  auto socket = runtime_ / "com.korvane.quillbeacon.socket";
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!std::filesystem::exists(socket) && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_TRUE(std::filesystem::exists(socket));

  // Answered at once, though the instance has no handler yet.
  for (const char* arg : {"early", "later"}) {
    auto second = launch({arg});
    ASSERT_EQ(second->read_line(), "handed over");
    EXPECT_EQ(second->wait(), 0);
  }
  first->write_line("go");
  EXPECT_EQ(first->read_line(), "running");
  EXPECT_EQ(first->read_line(), "second launch: [early]");
  EXPECT_EQ(first->read_line(), "second launch: [later]");
}

TEST_F(SingleInstanceTest, LaunchesAtTheSameTimeMakeOneInstance) {
  std::vector<std::unique_ptr<ChildProcess>> launches;
  for (int i = 0; i < 6; ++i) launches.push_back(launch({std::to_string(i)}));
  int running = 0, handed_over = 0;
  for (auto& child : launches) {
    const auto line = child->read_line();
    running += line == "running";
    handed_over += line == "handed over";
  }
  EXPECT_EQ(running, 1);
  EXPECT_EQ(handed_over, 5);
}

TEST_F(SingleInstanceTest, ConnectionsThatSendNothingHoldNoLaunchBack) {
  auto first = launch({});
  ASSERT_EQ(first->read_line(), "running");
  std::vector<int> idle;
  for (int i = 0; i < 8; ++i) idle.push_back(connect_to_instance());
  auto second = launch({"--hidden"});
  EXPECT_EQ(second->read_line(), "handed over");
  EXPECT_EQ(first->read_line(), "second launch: [--hidden]");
  for (int fd : idle) ::close(fd);
}

TEST_F(SingleInstanceTest, AConnectionIsDroppedAfterItsDeadlineHoweverSlowlyItSends) {
  auto first = launch({});
  ASSERT_EQ(first->read_line(), "running");
  const int fd = connect_to_instance();
  // A byte now and then never finishes the message; the instance closes
  // the connection well before the test gives up.
  bool closed = false;
  for (auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
       !closed && std::chrono::steady_clock::now() < give_up;) {
    closed = ::send(fd, "x", 1, MSG_NOSIGNAL) != 1;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  ::close(fd);
  EXPECT_TRUE(closed);
  auto second = launch({});
  EXPECT_EQ(second->read_line(), "handed over");
}

TEST_F(SingleInstanceTest, AHandOverOver64KiBIsRefusedAtOnce) {
  auto first = launch({});
  ASSERT_EQ(first->read_line(), "running");
  // The message is each argument and its NUL.
  const std::string longest(64 * 1024 - 1, 'a'), too_long(64 * 1024, 'a');
  auto fits = launch({longest});
  // The instance takes the launch before it answers: its line comes first.
  EXPECT_EQ(first->read_line(), "second launch: [" + longest + "]");
  EXPECT_EQ(fits->read_line(), "handed over");

  // The last is refused before it has all been sent.
  const std::vector<std::string> a_megabyte(10, std::string(100 * 1024, 'c'));
  for (const auto& args : std::vector<std::vector<std::string>>{{too_long}, {longest, "b"}, a_megabyte}) {
    auto refused = launch(args);
    EXPECT_EQ(refused->read_line(), "error: The running instance refused the arguments: they are longer than 64 KiB");
    EXPECT_EQ(refused->wait(), 1);
  }
  auto next = launch({"--hidden"});
  EXPECT_EQ(next->read_line(), "handed over");
  EXPECT_EQ(first->read_line(), "second launch: [--hidden]");
}

// The hand-over alone, as the program users start makes it before the full
// program loads: it reaches only an instance that listens, waits for none
// and claims nothing, so the launch can go on and claim the instance.
TEST_F(SingleInstanceTest, AHandOverAloneReachesOnlyAListeningInstanceAndClaimsNothing) {
  const std::map<std::string, std::string> only = {{"QB_PROBE_HAND_OVER_ONLY", "1"}};
  const auto lock = runtime_ / "com.korvane.quillbeacon.lock";
  const std::string refused = "error: The running instance refused the arguments: they are longer than 64 KiB";
  struct Case {
    const char* what;
    std::function<std::unique_ptr<ChildProcess>()> arrange;  // the instance, if one runs
    std::vector<std::string> args;
    std::string line, heard;
  };
  int held_lock = -1;
  const Case cases[] = {
      {"nothing ran", [] { return nullptr; }, {"--hidden"}, "none listening", ""},
      {"an instance that died",
       [&] {
         auto dead = launch({});
         EXPECT_EQ(dead->read_line(), "running");
         dead->kill(SIGKILL);
         EXPECT_TRUE(dead->wait().has_value());
         return std::unique_ptr<ChildProcess>();
       },
       {"--hidden"}, "none listening", ""},
      // Claimed, not yet listening: the claim of the full program waits for it.
      {"an instance still starting",
       [&] {
         held_lock = ::open(lock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
         EXPECT_EQ(::flock(held_lock, LOCK_EX | LOCK_NB), 0);
         return std::unique_ptr<ChildProcess>();
       },
       {"--hidden"}, "none listening", ""},
      {"an instance running", [&] { return launch({}); }, {"a b", "--hidden"}, "handed over",
       "second launch: [a b] [--hidden]"},
      {"an instance running, arguments over 64 KiB", [&] { return launch({}); }, {std::string(64 * 1024, 'a')},
       refused, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto instance = c.arrange();
    if (instance) {
      ASSERT_EQ(instance->read_line(), "running");
    }
    auto later = launch(c.args, only);
    EXPECT_EQ(later->read_line(), c.line);
    EXPECT_EQ(later->wait(), c.line == refused ? 1 : 0);
    if (!c.heard.empty()) {
      EXPECT_EQ(instance->read_line(), c.heard);
    }
    if (instance) {
      instance->close_input();
      EXPECT_EQ(instance->wait(), 0);
    }
    if (held_lock >= 0) ::close(held_lock);
    held_lock = -1;
    // Nothing was claimed: a launch after it becomes the instance.
    auto next = launch({});
    EXPECT_EQ(next->read_line(), "running");
  }
}

}  // namespace
}  // namespace qb::test

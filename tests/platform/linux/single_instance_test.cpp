/*
 * Starts the probe program as real child processes and checks, from the lines they print and their
 * exit codes, that one launch becomes the instance and later ones hand it their arguments. The
 * launches of a test find each other through the fixture's temporary runtime directory, which also
 * keeps them apart from other tests and from the user's session.
 */
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <thread>

#include "support/child_process.h"
#include "support/temp_dir.h"

namespace qb::test {
namespace {

class SingleInstanceTest : public ::testing::Test {
 protected:
  std::unique_ptr<ChildProcess> launch(std::vector<std::string> args, std::map<std::string, std::string> env = {}) {
    // Set last, so it also replaces a runtime directory given by the caller.
    env["XDG_RUNTIME_DIR"] = runtime_.path();
    return std::make_unique<ChildProcess>(QB_SINGLE_INSTANCE_PROBE, args, env);
  }

  TempDir runtime_;
};

TEST_F(SingleInstanceTest, ALaterLaunchReachesTheRunningInstanceAndEnds) {
  auto first = launch({});
  ASSERT_EQ(first->read_line(), "running");
  // One argument, none, and one with a space: the probe puts brackets around each argument, so "a
  // b" arriving split would show.
  for (const auto& args : std::vector<std::vector<std::string>>{{"--hidden"}, {}, {"a b", "--hidden"}}) {
    auto second = launch(args);
    EXPECT_EQ(second->read_line(), "handed over");
    // Waiting for each launch to end before the next starts fixes the order of the lines read from
    // the first one below.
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
  // SIGKILL cannot be caught, so the process gets no chance to remove its socket file.
  first->kill(SIGKILL);
  ASSERT_TRUE(first->wait().has_value());
  ASSERT_TRUE(std::filesystem::exists(runtime_ / "com.korvane.quillbeacon.socket")) << "a stale socket is left";

  auto second = launch({});
  EXPECT_EQ(second->read_line(), "running");
  auto third = launch({"--hidden"});
  EXPECT_EQ(third->read_line(), "handed over");
  EXPECT_EQ(second->read_line(), "second launch: [--hidden]");
}

TEST_F(SingleInstanceTest, ALaunchAnsweredBeforeTheInstanceSaysRunningComesAfterThatLine) {
  auto first = launch({}, {{"QB_PROBE_HOLD", "1"}});
  auto socket = runtime_ / "com.korvane.quillbeacon.socket";
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!std::filesystem::exists(socket) && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  // The loop above also ends at its deadline; this tells a socket that appeared from a timeout.
  ASSERT_TRUE(std::filesystem::exists(socket));

  auto second = launch({"early"});
  ASSERT_EQ(second->read_line(), "handed over");
  first->write_line("go");
  EXPECT_EQ(first->read_line(), "running");
  EXPECT_EQ(first->read_line(), "second launch: [early]");
}

TEST_F(SingleInstanceTest, LaunchesAtTheSameTimeMakeOneInstance) {
  std::vector<std::unique_ptr<ChildProcess>> launches;
  for (int i = 0; i < 6; ++i) launches.push_back(launch({std::to_string(i)}));
  int running = 0, handed_over = 0;
  // The vector keeps the children and their inputs open while the lines are read, so the winner is
  // still running when slower launches look for it. If it ended early, a second launch could also
  // print "running".
  for (auto& child : launches) {
    const auto line = child->read_line();
    running += line == "running";
    handed_over += line == "handed over";
  }
  EXPECT_EQ(running, 1);
  EXPECT_EQ(handed_over, 5);
}

}  // namespace
}  // namespace qb::test

/*
 * Checks the line output and the clock. One test captures both streams in memory, another makes a
 * child process write to a real pipe, and the last swaps the clock for a fixed one inside a scope
 * and expects real time back after it.
 */
#include "common/diagnostics.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <thread>
#include <vector>

#include "support/captured_lines.h"

namespace qb::common {
namespace {

TEST(Diagnostics, CaptureSeesEachStream) {
  test::CapturedLines lines;
  write_line(Stream::Err, "to err");
  write_line(Stream::Out, "to out");
  log_error_line("again");
  EXPECT_EQ(lines.err(), (std::vector<std::string>{"to err", "again"}));
  EXPECT_EQ(lines.out(), (std::vector<std::string>{"to out"}));
}

// Lines written from many threads to a real pipe arrive whole.
TEST(Diagnostics, ConcurrentLinesNeverInterleave) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    dup2(fds[1], STDERR_FILENO);
    close(fds[0]);
    std::vector<std::thread> writers;
    for (int t = 0; t < 8; ++t)
      writers.emplace_back([t] {
        for (int i = 0; i < 200; ++i) write_line(Stream::Err, std::string(100, static_cast<char>('a' + t)));
      });
    for (auto& w : writers) w.join();
    _exit(0);
  }
  // The parent must give up its own write end, or the read loop would never see end of file and
  // would block.
  close(fds[1]);
  std::string all;
  char buffer[4096];
  for (ssize_t n; (n = read(fds[0], buffer, sizeof buffer)) > 0;) all.append(buffer, static_cast<size_t>(n));
  close(fds[0]);
  // Waiting comes after reading: 1,600 lines of 101 bytes outgrow a default Linux pipe, so a child
  // nobody reads from would never exit.
  waitpid(child, nullptr, 0);

  size_t count = 0;
  for (size_t start = 0; start < all.size(); ++count) {
    size_t end = all.find('\n', start);
    ASSERT_NE(end, std::string::npos);
    std::string line = all.substr(start, end - start);
    ASSERT_EQ(line, std::string(100, line[0]));
    start = end + 1;
  }
  EXPECT_EQ(count, 8u * 200u);
}

TEST(Clock, FixedClockMovesTime) {
  int64_t real = unix_now();
  EXPECT_GT(real, 1'700'000'000);
  {
    test::FixedClock clock(1000);
    EXPECT_EQ(unix_now(), 1000);
    clock.advance(5);
    EXPECT_EQ(unix_now(), 1005);
  }
  EXPECT_GE(unix_now(), real);
}

}  // namespace
}  // namespace qb::common

// A child process for the tests: its arguments, environment additions, a
// pipe to its standard input and one from its standard output, read line
// by line with a time-out.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace qb::test {

class ChildProcess {
 public:
  ChildProcess(const std::string& program, const std::vector<std::string>& args,
               const std::map<std::string, std::string>& env = {});
  ~ChildProcess();  // kills the child if it still runs
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  pid_t pid() const { return pid_; }
  // The next line of its output (the last may lack its line end), or none
  // when it ended or `timeout` ran out.
  std::optional<std::string> read_line(std::chrono::milliseconds timeout = std::chrono::seconds(10));
  // Writes `line` and a newline to its standard input.
  void write_line(const std::string& line);
  void close_input();
  void kill(int signal);
  // Its exit status, or none when it did not end within `timeout`.
  std::optional<int> wait(std::chrono::milliseconds timeout = std::chrono::seconds(10));

 private:
  pid_t pid_ = -1;
  int input_ = -1, output_ = -1;
  std::string buffered_;
  std::optional<int> status_;
};

}  // namespace qb::test

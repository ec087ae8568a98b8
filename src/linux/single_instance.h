// One running instance per user. The first launch holds a lock file and
// listens on a Unix socket in the runtime folder; a later launch, whatever
// its arguments, hands them over that socket to the running instance and
// then exits. No D-Bus is needed, and a later launch needs nothing but the
// runtime folder, so it can end before the program opens a display; a
// launch may also just hand over when an instance listens, claiming
// nothing, so that a small program can do it before the full one loads.
//
// The instance answers from the moment it is claimed; launches heard before
// it is given a handler wait for it. An instance may give up its claim while
// it runs (a start that failed): a launch that meets it going away claims
// the instance itself. It reads every connection at once,
// each for at most 2 s in all, so connections that send nothing hold no
// launch back. A hand-over longer than 64 KiB is refused: the later launch
// fails with a text saying so.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "common/result.h"

namespace qb::linux {

class SingleInstance {
 public:
  using SecondLaunch = std::function<void(std::vector<std::string> args)>;

  // Becomes the running instance and returns it, or hands `args` to the
  // instance already running and returns null.
  static common::Result<std::unique_ptr<SingleInstance>> claim(const std::filesystem::path& folder,
                                                       const std::string& identifier,
                                                       const std::vector<std::string>& args);

  // Hands `args` to the instance when one listens, without claiming it:
  // true once handed over, false when none listens (none runs, or one is
  // still starting: `claim` then waits for it). Fails as `claim` does when
  // the instance refuses the arguments or does not answer.
  static common::Result<bool> hand_over_if_listening(const std::filesystem::path& folder,
                                                     const std::string& identifier,
                                                     const std::vector<std::string>& args);

  // `second_launch` runs on the instance's own listening thread, once per
  // later launch, before that launch is told it was handed over; first for
  // the launches heard so far, in their order, on the calling thread.
  void on_second_launch(SecondLaunch second_launch);

  // Stops listening and releases the lock, so a new launch can claim it;
  // launches not yet answered then claim it in turn.
  ~SingleInstance();
  SingleInstance(const SingleInstance&) = delete;
  SingleInstance& operator=(const SingleInstance&) = delete;

 private:
  SingleInstance(int lock_fd, int listen_fd, int wake_fd, std::filesystem::path socket_path);
  void listen_loop();
  void deliver(std::vector<std::string> args);

  int lock_fd_, listen_fd_, wake_fd_;
  std::filesystem::path socket_path_;
  std::mutex delivery_;
  SecondLaunch second_launch_;                      // under delivery_
  std::vector<std::vector<std::string>> waiting_;  // under delivery_, until there is a handler
  std::thread listener_;
};

}  // namespace qb::linux

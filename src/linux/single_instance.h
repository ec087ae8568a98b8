// One running instance per user. The first launch holds a lock file and
// listens on a Unix socket in the runtime folder; a later launch, whatever
// its arguments, hands them over that socket to the running instance and
// then exits. No D-Bus is needed.
//
// The instance reads every connection at once, each for at most 2 s in all,
// so connections that send nothing hold no launch back. A hand-over longer
// than 64 KiB is refused: the later launch fails with a text saying so.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "common/result.h"

namespace qb::linux {

class SingleInstance {
 public:
  using SecondLaunch = std::function<void(std::vector<std::string> args)>;

  // Becomes the running instance and returns it, or hands `args` to the
  // instance already running and returns null. `second_launch` runs on the
  // instance's own listening thread, once per later launch.
  static common::Result<std::unique_ptr<SingleInstance>> claim(const std::filesystem::path& folder,
                                                       const std::string& identifier,
                                                       const std::vector<std::string>& args,
                                                       SecondLaunch second_launch);

  // Stops listening and releases the lock, so a new launch (a relaunch) can claim it.
  ~SingleInstance();
  SingleInstance(const SingleInstance&) = delete;
  SingleInstance& operator=(const SingleInstance&) = delete;

 private:
  SingleInstance(int lock_fd, int listen_fd, int wake_fd, std::filesystem::path socket_path,
                 SecondLaunch second_launch);
  void listen_loop();

  int lock_fd_, listen_fd_, wake_fd_;
  std::filesystem::path socket_path_;
  SecondLaunch second_launch_;
  std::thread listener_;
};

}  // namespace qb::linux

// The queue into the shell's main thread, where windows, menus and the tray live.
#pragma once

#include <functional>

namespace qb::shell {

class MainThread {
 public:
  virtual ~MainThread() = default;
  // Runs `task` on the main thread later; never waits.
  virtual void post(std::function<void()> task) = 0;
  // Runs `task` on the main thread and waits for it; inline when already there.
  virtual void run_and_wait(std::function<void()> task) = 0;
  virtual bool is_main_thread() const = 0;
};

}  // namespace qb::shell

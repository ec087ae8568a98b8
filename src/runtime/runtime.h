// The asynchronous runtime: a pool of worker threads with timers.
//
// Asynchronous commands, window tasks, debounced saves and analytics sends
// all run here. Work is plain callbacks; a wait is a timer, never a blocked
// worker. `DelayedTask` handles let a debounce cancel what it scheduled.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>

namespace qb::runtime {

class Runtime;

// A task scheduled for later. Cancelling it before it starts means it never
// runs; cancelling a task that already started has no effect. Copies share
// the same task; an empty handle cancels nothing.
class DelayedTask {
 public:
  DelayedTask() = default;
  void cancel();
  // Whether the task has neither run, started, nor been cancelled.
  bool pending() const;

 private:
  friend class Runtime;
  struct State;
  explicit DelayedTask(std::shared_ptr<State> state) : state_(std::move(state)) {}
  std::shared_ptr<State> state_;
};

class Runtime {
 public:
  // Starts `threads` workers (at least one).
  explicit Runtime(size_t threads = default_thread_count());
  ~Runtime();  // stops and joins; tasks not yet run are dropped
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

  static size_t default_thread_count();

  // Runs `task` on a worker as soon as one is free.
  void post(std::function<void()> task);
  // Runs `task` on a worker once `delay` has passed, unless cancelled first.
  DelayedTask post_after(std::chrono::milliseconds delay, std::function<void()> task);
  // How many tasks of `post_after` wait for their time: a test waits for
  // none to be left instead of sleeping past a delay.
  size_t delayed_tasks_pending() const;
  // Runs `task` on a worker and waits for it. Never call from a worker.
  void run_and_wait(std::function<void()> task);

  // Stops accepting work, drops what has not started and joins the workers.
  // Never call from a worker.
  void shutdown();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace qb::runtime

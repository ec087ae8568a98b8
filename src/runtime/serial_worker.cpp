/*
 * Runs queued callables on one thread, which sleeps until a task or a stop request arrives.
 * `mutex_` guards the queue and the stop flag, and once set the flag stays set.
 */
#include "runtime/serial_worker.h"

namespace qb::runtime {

// The loop may start at once, so `thread_` must stay the last member: the others are then already
// built.
SerialWorker::SerialWorker() : thread_([this] { loop(); }) {}

SerialWorker::~SerialWorker() {
  // Declared outside the lock, so the dropped tasks and their captures are destroyed after the
  // join, without `mutex_` held.
  std::deque<std::function<void()>> dropped;
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    dropped.swap(tasks_);
  }
  wake_.notify_all();
  if (thread_.joinable()) thread_.join();
}

bool SerialWorker::post(std::function<void()> task) {
  {
    std::lock_guard lock(mutex_);
    if (stopping_) return false;
    tasks_.push_back(std::move(task));
  }
  wake_.notify_one();
  return true;
}

void SerialWorker::finish() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  if (thread_.joinable()) thread_.join();
}

bool SerialWorker::is_worker_thread() const { return std::this_thread::get_id() == thread_.get_id(); }

void SerialWorker::loop() {
  for (;;) {
    std::function<void()> task;
    {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [this] { return stopping_ || !tasks_.empty(); });
      if (tasks_.empty()) return;  // stopping, and nothing is left to run
      task = std::move(tasks_.front());
      tasks_.pop_front();
    }
    // Runs unlocked, so a task can call `post` itself.
    task();
  }
}

}  // namespace qb::runtime

#include "shell/headless/headless_internal.h"

#include <future>

namespace qb::shell::headless {

HeadlessMainThread::HeadlessMainThread() : thread_([this] { loop(); }) {}

HeadlessMainThread::~HeadlessMainThread() { stop(); }

void HeadlessMainThread::stop() {
  {
    std::lock_guard lock(mutex_);
    if (stopping_) return;
    stopping_ = true;
  }
  wake_.notify_all();
  thread_.join();
}

void HeadlessMainThread::post(std::function<void()> task) { queue(std::move(task)); }

void HeadlessMainThread::run_and_wait(std::function<void()> task) {
  if (is_main_thread()) {
    task();
    return;
  }
  std::promise<void> finished;
  auto done = finished.get_future();
  if (!queue([&] {
        task();
        finished.set_value();
      }))
    return;  // the shell is going away
  done.wait();
}

bool HeadlessMainThread::is_main_thread() const { return std::this_thread::get_id() == thread_.get_id(); }

bool HeadlessMainThread::queue(std::function<void()> task) {
  {
    std::lock_guard lock(mutex_);
    if (stopping_) return false;
    tasks_.push_back(std::move(task));
  }
  wake_.notify_one();
  return true;
}

void HeadlessMainThread::loop() {
  for (;;) {
    std::function<void()> task;
    {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [this] { return stopping_ || !tasks_.empty(); });
      if (tasks_.empty()) return;  // stopping, and nothing is left to run
      task = std::move(tasks_.front());
      tasks_.pop_front();
    }
    task();
  }
}

}  // namespace qb::shell::headless

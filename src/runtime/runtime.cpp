#include "runtime/runtime.h"

#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>
#include <asio/post.hpp>
#include <asio/steady_timer.hpp>

#include <algorithm>
#include <atomic>
#include <future>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace qb::runtime {

struct DelayedTask::State {
  explicit State(asio::io_context& io) : timer(std::in_place, io) {}
  // Guards the timer: asio timers are not safe for concurrent use, and the
  // runtime drops the timer at shutdown while a handle may still cancel.
  std::mutex mutex;
  std::optional<asio::steady_timer> timer;
  // 0 pending, 1 started, 2 cancelled: whichever of run and cancel comes first wins.
  std::atomic<int> phase{0};
};

void DelayedTask::cancel() {
  if (!state_) return;
  int expected = 0;
  if (state_->phase.compare_exchange_strong(expected, 2)) {
    // The phase already stops the task; cancelling the timer frees it early.
    std::lock_guard lock(state_->mutex);
    if (state_->timer) state_->timer->cancel();
  }
}

bool DelayedTask::pending() const { return state_ && state_->phase.load() == 0; }

struct Runtime::Impl {
  asio::io_context io;
  asio::executor_work_guard<asio::io_context::executor_type> work{io.get_executor()};
  std::vector<std::thread> workers;
  std::once_flag stopped;
  // Every timer still scheduled, so shutdown can drop them while the
  // io_context they belong to is alive.
  std::mutex timers_mutex;
  std::vector<std::weak_ptr<DelayedTask::State>> timers;
};

size_t Runtime::default_thread_count() {
  size_t cores = std::thread::hardware_concurrency();
  return cores < 2 ? 2 : cores;
}

Runtime::Runtime(size_t threads) : impl_(std::make_unique<Impl>()) {
  if (threads == 0) threads = 1;
  for (size_t i = 0; i < threads; ++i) impl_->workers.emplace_back([io = &impl_->io] { io->run(); });
}

Runtime::~Runtime() { shutdown(); }

void Runtime::shutdown() {
  std::call_once(impl_->stopped, [this] {
    impl_->work.reset();
    impl_->io.stop();
    for (auto& worker : impl_->workers)
      if (worker.joinable()) worker.join();
    std::lock_guard lock(impl_->timers_mutex);
    for (auto& weak : impl_->timers)
      if (auto state = weak.lock()) {
        state->phase = 2;
        std::lock_guard timer_lock(state->mutex);
        state->timer.reset();
      }
  });
}

void Runtime::post(std::function<void()> task) { asio::post(impl_->io, std::move(task)); }

DelayedTask Runtime::post_after(std::chrono::milliseconds delay, std::function<void()> task) {
  auto state = std::make_shared<DelayedTask::State>(impl_->io);
  {
    std::lock_guard lock(state->mutex);
    state->timer->expires_after(delay);
    state->timer->async_wait([state, task = std::move(task)](const std::error_code&) {
      int expected = 0;
      if (state->phase.compare_exchange_strong(expected, 1)) task();
    });
  }
  std::lock_guard lock(impl_->timers_mutex);
  if (impl_->timers.size() >= 64) std::erase_if(impl_->timers, [](const auto& weak) { return weak.expired(); });
  impl_->timers.push_back(state);
  return DelayedTask(state);
}

size_t Runtime::delayed_tasks_pending() const {
  std::lock_guard lock(impl_->timers_mutex);
  return std::ranges::count_if(impl_->timers, [](const auto& weak) {
    auto state = weak.lock();
    return state && state->phase.load() == 0;
  });
}

void Runtime::run_and_wait(std::function<void()> task) {
  std::promise<void> done;
  post([&] {
    task();
    done.set_value();
  });
  done.get_future().wait();
}

}  // namespace qb::runtime

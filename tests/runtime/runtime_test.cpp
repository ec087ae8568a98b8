/*
 * Checks two ways of running work in the background: Runtime, a pool of workers with cancellable
 * timers, and SerialWorker, one thread that takes its tasks in order. The tests wait on promises
 * set inside the tasks rather than on guessed sleeps, and read shared results once the work that
 * writes them is known to be over. Several tests pin down what happens to work still waiting when
 * its owner stops.
 */
#include "runtime/runtime.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>
#include <vector>

#include "runtime/serial_worker.h"

namespace qb::runtime {
namespace {

using namespace std::chrono_literals;

TEST(Runtime, RunsPostedWorkOnWorkers) {
  Runtime runtime(2);
  std::promise<std::thread::id> ran;
  runtime.post([&] { ran.set_value(std::this_thread::get_id()); });
  EXPECT_NE(ran.get_future().get(), std::this_thread::get_id());

  int value = 0;
  // The call returns after the task has run, so a plain int can be read without a lock.
  runtime.run_and_wait([&] { value = 42; });
  EXPECT_EQ(value, 42);
}

TEST(Runtime, DelayedTaskRunsAfterItsDelay) {
  Runtime runtime(2);
  // Taken before the timer is set, so the measured time cannot come out shorter than the delay.
  auto start = std::chrono::steady_clock::now();
  std::promise<std::chrono::steady_clock::duration> ran;
  auto task = runtime.post_after(50ms, [&] { ran.set_value(std::chrono::steady_clock::now() - start); });
  EXPECT_GE(ran.get_future().get(), 50ms);
  // The promise is set inside the task, so this line may run before the task returns. The handle
  // must therefore stop being pending before the work starts, not after it ends.
  EXPECT_FALSE(task.pending());
}

TEST(Runtime, CancelledTaskNeverRuns) {
  Runtime runtime(2);
  std::atomic<int> runs{0};
  auto first = runtime.post_after(30ms, [&] { ++runs; });
  EXPECT_TRUE(first.pending());
  first.cancel();
  EXPECT_FALSE(first.pending());
  std::promise<void> later;
  // A second timer, due 30 ms after the cancelled one, marks a moment by which that one would have
  // run.
  runtime.post_after(60ms, [&] { later.set_value(); });
  later.get_future().wait();
  EXPECT_EQ(runs.load(), 0);
}

TEST(Runtime, CountsDelayedTasksUntilTheyRunOrAreCancelled) {
  Runtime runtime(2);
  auto cancelled = runtime.post_after(10s, [] {});
  std::promise<void> ran;
  // The returned handle is dropped at once, yet the task still counts and runs: letting go of a
  // handle does not cancel.
  runtime.post_after(20ms, [&] { ran.set_value(); });
  EXPECT_EQ(runtime.delayed_tasks_pending(), 2u);
  cancelled.cancel();
  EXPECT_EQ(runtime.delayed_tasks_pending(), 1u);
  ran.get_future().wait();
  EXPECT_EQ(runtime.delayed_tasks_pending(), 0u);
}

TEST(Runtime, WaitsDoNotOccupyWorkers) {
  // One worker: many long timers must not delay immediate work.
  Runtime runtime(1);
  std::vector<DelayedTask> timers;
  for (int i = 0; i < 100; ++i) timers.push_back(runtime.post_after(10s, [] {}));
  std::promise<void> ran;
  runtime.post([&] { ran.set_value(); });
  // The limit of 2 s is far below the 10 s timers, so a timer that sat on the single worker would
  // make this wait time out.
  EXPECT_EQ(ran.get_future().wait_for(2s), std::future_status::ready);
  for (auto& t : timers) t.cancel();
}

TEST(Runtime, ShutdownDropsWorkNotYetStarted) {
  std::atomic<int> runs{0};
  {
    Runtime runtime(1);
    runtime.post_after(10s, [&] { ++runs; });
    runtime.shutdown();
    // Posting after shutdown is allowed, and the task is dropped.
    runtime.post([&] { ++runs; });
  }
  EXPECT_EQ(runs.load(), 0);
}

TEST(Runtime, HandlesMayOutliveTheRuntime) {
  DelayedTask kept;
  {
    Runtime runtime(1);
    kept = runtime.post_after(10s, [] {});
  }
  kept.cancel();  // must neither crash nor touch freed memory
  EXPECT_FALSE(kept.pending());
}

// A task that keeps the worker busy until it is stopping: then a post is
// refused. Until then each poll queues a task that does nothing.
void hold_until_stopping(SerialWorker& worker) {
  // The loop ends when a post is refused, so a test that calls this must go on to finish or
  // destroy the worker.
  worker.post([&worker] {
    while (worker.post([] {})) std::this_thread::sleep_for(1ms);
  });
}

TEST(SerialWorker, RunsTasksInOrderOnItsOwnThread) {
  SerialWorker worker;
  std::vector<int> order;
  std::promise<bool> on_worker;
  for (int n = 0; n < 3; ++n) worker.post([&order, n] { order.push_back(n); });
  worker.post([&] { on_worker.set_value(worker.is_worker_thread()); });
  EXPECT_TRUE(on_worker.get_future().get());
  // The promise was set by the task queued last, so the three pushes are over and the vector needs
  // no lock.
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2}));
  EXPECT_FALSE(worker.is_worker_thread());
}

TEST(SerialWorker, FinishRunsWhatIsQueuedAndRefusesLaterTasks) {
  SerialWorker worker;
  std::vector<int> ran;
  hold_until_stopping(worker);
  worker.post([&] { ran.push_back(1); });
  worker.post([&] { ran.push_back(2); });
  // The holding task keeps 1 and 2 in the queue until finish begins, so this tests tasks that were
  // still waiting.
  worker.finish();
  EXPECT_EQ(ran, (std::vector<int>{1, 2}));
  EXPECT_FALSE(worker.post([&] { ran.push_back(3); }));
  EXPECT_EQ(ran.size(), 2u);
}

TEST(SerialWorker, DestructionDropsTasksNotYetStarted) {
  std::atomic<int> runs{0};
  {
    SerialWorker worker;
    hold_until_stopping(worker);
    // This task cannot start ahead of the destructor, because the holding task has the only thread
    // until the worker is stopping.
    worker.post([&] { ++runs; });
  }
  EXPECT_EQ(runs.load(), 0);
}

}  // namespace
}  // namespace qb::runtime

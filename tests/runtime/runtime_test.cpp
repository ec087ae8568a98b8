#include "runtime/runtime.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>

namespace qb::runtime {
namespace {

using namespace std::chrono_literals;

TEST(Runtime, RunsPostedWorkOnWorkers) {
  Runtime runtime(2);
  std::promise<std::thread::id> ran;
  runtime.post([&] { ran.set_value(std::this_thread::get_id()); });
  EXPECT_NE(ran.get_future().get(), std::this_thread::get_id());

  int value = 0;
  runtime.run_and_wait([&] { value = 42; });
  EXPECT_EQ(value, 42);
}

TEST(Runtime, DelayedTaskRunsAfterItsDelay) {
  Runtime runtime(2);
  auto start = std::chrono::steady_clock::now();
  std::promise<std::chrono::steady_clock::duration> ran;
  auto task = runtime.post_after(50ms, [&] { ran.set_value(std::chrono::steady_clock::now() - start); });
  EXPECT_GE(ran.get_future().get(), 50ms);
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
  runtime.post_after(60ms, [&] { later.set_value(); });
  later.get_future().wait();
  EXPECT_EQ(runs.load(), 0);
}

TEST(Runtime, CountsDelayedTasksUntilTheyRunOrAreCancelled) {
  Runtime runtime(2);
  auto cancelled = runtime.post_after(10s, [] {});
  std::promise<void> ran;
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
  EXPECT_EQ(ran.get_future().wait_for(2s), std::future_status::ready);
  for (auto& t : timers) t.cancel();
}

TEST(Runtime, ShutdownDropsWorkNotYetStarted) {
  std::atomic<int> runs{0};
  {
    Runtime runtime(1);
    runtime.post_after(10s, [&] { ++runs; });
    runtime.shutdown();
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

}  // namespace
}  // namespace qb::runtime

/*
 * Forwards work to one worker thread that plays the shell's main thread, running it inline when
 * the caller is already there.
 */
#include "shell/headless/headless_internal.h"

#include <future>

namespace qb::shell::headless {

HeadlessMainThread::~HeadlessMainThread() { stop(); }

void HeadlessMainThread::stop() { worker_.finish(); }

void HeadlessMainThread::post(std::function<void()> task) { worker_.post(std::move(task)); }

void HeadlessMainThread::run_and_wait(std::function<void()> task) {
  // A task queued from this thread could start only after the current one returned, so waiting for
  // it would never end.
  if (is_main_thread()) {
    task();
    return;
  }
  std::promise<void> finished;
  auto done = finished.get_future();
  if (!worker_.post([&] {
        task();
        finished.set_value();
      }))
    return;  // the shell is going away
  done.wait();
}

bool HeadlessMainThread::is_main_thread() const { return worker_.is_worker_thread(); }

}  // namespace qb::shell::headless

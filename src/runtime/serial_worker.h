// One thread that runs tasks one at a time, in the order they were queued.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace qb::runtime {

class SerialWorker {
 public:
  SerialWorker();
  // Drops the tasks not yet started and joins the thread.
  ~SerialWorker();
  SerialWorker(const SerialWorker&) = delete;
  SerialWorker& operator=(const SerialWorker&) = delete;

  // Queues `task`; false when the worker is stopping, which drops it.
  bool post(std::function<void()> task);
  // Runs the tasks already queued, then joins the thread; later posts are
  // dropped. Not from the worker's own thread.
  void finish();
  // Whether the calling thread is the worker's.
  bool is_worker_thread() const;

 private:
  void loop();

  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> tasks_;
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace qb::runtime

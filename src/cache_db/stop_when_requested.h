// Ending a connection's statements early once a stop is requested.
// Internal to cache_db.
#pragma once

#include <sqlite3.h>

#include <stop_token>

namespace qb::cache_db {

// While it lives, the connection's statements end with SQLITE_INTERRUPT once
// `stop` is requested. The handler belongs to the connection, and a cache is
// used by one thread at a time, so it touches only this caller's work.
class StopWhenRequested {
 public:
  StopWhenRequested(sqlite3* db, std::stop_token stop) : db_(db), stop_(std::move(stop)) {
    if (stop_.stop_possible()) sqlite3_progress_handler(db_, kStepsBetweenStopChecks, &stop_requested, this);
  }
  ~StopWhenRequested() {
    if (stop_.stop_possible()) sqlite3_progress_handler(db_, 0, nullptr, nullptr);
  }
  StopWhenRequested(const StopWhenRequested&) = delete;
  StopWhenRequested& operator=(const StopWhenRequested&) = delete;

 private:
  // How many virtual-machine steps run between two looks at the stop token:
  // a few microseconds of work.
  static constexpr int kStepsBetweenStopChecks = 1000;
  static int stop_requested(void* self) { return static_cast<StopWhenRequested*>(self)->stop_.stop_requested(); }
  sqlite3* db_;
  std::stop_token stop_;
};

}  // namespace qb::cache_db

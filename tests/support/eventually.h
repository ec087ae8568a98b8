// Waiting for a state another thread brings about.
#pragma once

#include <chrono>
#include <functional>
#include <thread>

namespace qb::test {

// Polls `condition` every 10 ms; the limit only ends a test that is stuck.
inline bool eventually(const std::function<bool()>& condition,
                       std::chrono::milliseconds limit = std::chrono::seconds(60)) {
  auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    if (condition()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return condition();
}

}  // namespace qb::test

#pragma once

// Waiting in tests for something another thread or process does.

#include <chrono>
#include <thread>

namespace testing_support {

// Polls `condition` until it holds or `limit` has passed; answers whether it held. The limit is a
// safety net far above the time the awaited thing takes, never the thing a test measures.
template <typename Condition>
bool eventually(Condition condition, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
  auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    if (condition()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return condition();
}

}  // namespace testing_support

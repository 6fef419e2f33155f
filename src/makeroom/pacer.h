#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace makeroom {

// The make-room loop's clock: a round every period while the switch is on, and no wake at all
// while it is off, so that a feature the user never turned on costs the process nothing.
class Pacer {
 public:
  Pacer(const std::atomic<bool>& on, std::chrono::milliseconds period);

  // Sleeps one period, then, while the switch is off, until `switched` wakes it. False once
  // stopped.
  bool next_round();

  // Called after each write of the switch, so that a loop waiting for it sees the change.
  void switched();

  // Ends the waits for good. The process's own loop never stops; a test's does.
  void stop();

  // How often the waits of `next_round` have returned, timeouts included, and whether it now
  // waits for the switch: what shows that the loop sleeps while off.
  std::uint64_t wakes() const;
  bool parked() const;

 private:
  const std::atomic<bool>& on_;
  const std::chrono::milliseconds period_;
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::uint64_t wakes_ = 0;
  bool parked_ = false;
  bool stopped_ = false;
};

}  // namespace makeroom

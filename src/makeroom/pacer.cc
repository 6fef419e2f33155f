#include "makeroom/pacer.h"

namespace makeroom {

Pacer::Pacer(const std::atomic<bool>& on, std::chrono::milliseconds period)
    : on_(on), period_(period) {}

bool Pacer::next_round() {
  std::unique_lock lock(mutex_);
  const auto until = std::chrono::steady_clock::now() + period_;
  while (!stopped_ && std::chrono::steady_clock::now() < until) {
    changed_.wait_until(lock, until);
    ++wakes_;
  }
  parked_ = true;
  while (!stopped_ && !on_.load(std::memory_order_relaxed)) {
    changed_.wait(lock);
    ++wakes_;
  }
  parked_ = false;
  return !stopped_;
}

void Pacer::switched() {
  // Taking the lock orders the switch's write before the waiter's next look at it: without it the
  // loop could read "off", miss this wake and sleep on while the switch is on.
  { std::lock_guard lock(mutex_); }
  changed_.notify_all();
}

void Pacer::stop() {
  {
    std::lock_guard lock(mutex_);
    stopped_ = true;
  }
  changed_.notify_all();
}

std::uint64_t Pacer::wakes() const {
  std::lock_guard lock(mutex_);
  return wakes_;
}

bool Pacer::parked() const {
  std::lock_guard lock(mutex_);
  return parked_;
}

}  // namespace makeroom

#include "core/blocking_pool.h"

#include <thread>

namespace norva {

BlockingPool::BlockingPool() : BlockingPool(Options{}) {}

BlockingPool::BlockingPool(Options options) : options_(options) {}

BlockingPool::~BlockingPool() {
  std::unique_lock lock(mutex_);
  stopping_ = true;
  wake_.notify_all();
  gone_.wait(lock, [this] { return threads_ == 0; });
}

void BlockingPool::submit(std::function<void()> job) {
  std::lock_guard lock(mutex_);
  queue_.push_back(std::move(job));
  // A thread that is not running a job either waits or is about to look at the queue.
  if (threads_ - running_ >= queue_.size()) {
    wake_.notify_one();
    return;
  }
  if (threads_ < options_.max_threads) {
    ++threads_;
    // Detached: the thread accounts for itself under the lock and the destructor waits for the
    // count to reach zero, so no std::thread handle has to outlive its owner.
    std::thread([this] { work(); }).detach();
  }
}

void BlockingPool::work() {
  std::unique_lock lock(mutex_);
  for (;;) {
    if (queue_.empty()) {
      if (stopping_) break;
      ++waiting_;
      bool woke = wake_.wait_for(lock, options_.idle_timeout,
                                 [this] { return !queue_.empty() || stopping_; });
      --waiting_;
      if (!woke) break;  // idle too long: retire
      continue;
    }
    auto job = std::move(queue_.front());
    queue_.pop_front();
    ++running_;
    lock.unlock();
    job();
    job = nullptr;
    lock.lock();
    --running_;
    if (running_ == 0 && queue_.empty()) idle_.notify_all();
  }
  --threads_;
  if (threads_ == 0) gone_.notify_all();
  if (running_ == 0 && queue_.empty()) idle_.notify_all();
}

void BlockingPool::wait_idle() {
  std::unique_lock lock(mutex_);
  idle_.wait(lock, [this] { return running_ == 0 && queue_.empty(); });
}

std::size_t BlockingPool::thread_count() const {
  std::lock_guard lock(mutex_);
  return threads_;
}

BlockingPool& BlockingPool::shared() {
  // Never destroyed: bodies may still run while the process exits.
  static auto* pool = new BlockingPool();
  return *pool;
}

}  // namespace norva

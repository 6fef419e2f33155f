#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>

namespace norva {

// A pool that grows a thread whenever work arrives and none is idle, and retires threads that
// sat idle too long. A command body may hold its thread for half an hour; a fixed pool of a few
// threads would leave every other command waiting behind it.
class BlockingPool {
 public:
  struct Options {
    std::size_t max_threads = 512;
    std::chrono::milliseconds idle_timeout{10'000};
  };

  BlockingPool();
  explicit BlockingPool(Options options);
  ~BlockingPool();  // runs what is queued, then joins every thread

  BlockingPool(const BlockingPool&) = delete;
  BlockingPool& operator=(const BlockingPool&) = delete;

  void submit(std::function<void()> job);

  // Blocks until no job is queued or running.
  void wait_idle();

  std::size_t thread_count() const;

  // The process-wide pool that command bodies run on.
  static BlockingPool& shared();

 private:
  void work();

  Options options_;
  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable idle_;
  std::condition_variable gone_;
  std::deque<std::function<void()>> queue_;
  std::size_t threads_ = 0;
  std::size_t waiting_ = 0;
  std::size_t running_ = 0;
  bool stopping_ = false;
};

}  // namespace norva

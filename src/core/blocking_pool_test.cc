/*
 * Tests that the pool grows while jobs block, lets idle threads go and finishes queued work on
 * destruction. The jobs are lambdas that share promises and counters with the test body.
 */
#include "core/blocking_pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>

namespace norva {
namespace {

TEST(BlockingPool, ALongBodyDoesNotStarveOthers) {
  BlockingPool pool;
  std::promise<void> release;
  auto released = release.get_future().share();
  std::atomic<int> quick{0};
  // Far more blockers than cores: each holds its thread until released.
  for (int i = 0; i < 32; ++i) pool.submit([released] { released.wait(); });
  std::promise<void> all_quick;
  for (int i = 0; i < 10; ++i) {
    pool.submit([&] {
      if (++quick == 10) all_quick.set_value();
    });
  }
  EXPECT_EQ(all_quick.get_future().wait_for(std::chrono::seconds(10)), std::future_status::ready);
  release.set_value();
  // The pool is declared before the locals that its jobs refer to, so it is destroyed after them;
  // waiting here makes sure that no job still uses them.
  pool.wait_idle();
  EXPECT_EQ(quick.load(), 10);
}

TEST(BlockingPool, IdleThreadsRetire) {
  BlockingPool pool(BlockingPool::Options{64, std::chrono::milliseconds(50)});
  for (int i = 0; i < 8; ++i)
    pool.submit([] { std::this_thread::sleep_for(std::chrono::milliseconds(20)); });
  pool.wait_idle();
  EXPECT_GT(pool.thread_count(), 0u);
  // Polls for about four seconds at least, 200 times 20 ms, against an idle limit of 50 ms.
  for (int i = 0; i < 200 && pool.thread_count() > 0; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_EQ(pool.thread_count(), 0u);
  std::promise<int> later;
  // With no threads left, this submit has to start a new one.
  pool.submit([&] { later.set_value(7); });
  EXPECT_EQ(later.get_future().get(), 7);
}

TEST(BlockingPool, DestructorRunsWhatIsQueued) {
  // Declared outside the block so that it outlives the pool, whose destructor waits for the jobs
  // still queued.
  std::atomic<int> ran{0};
  {
    BlockingPool pool(BlockingPool::Options{2, std::chrono::milliseconds(1000)});
    for (int i = 0; i < 50; ++i) pool.submit([&] { ++ran; });
  }
  EXPECT_EQ(ran.load(), 50);
}

}  // namespace
}  // namespace norva

/*
 * Checks that the callable runs on another thread with at least the promised stack, and that a
 * panic inside it ends the process with the expected message and status.
 */
#include "app/big_stack.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include "core/panic.h"
#include "testing/temp_home.h"

namespace app {
namespace {

TEST(BigStack, RunsOnAThreadWithTheWholeStack) {
  std::size_t stack = 0;
  bool other_thread = false;
  pthread_t caller = pthread_self();
  run_on_big_stack([&] {
    pthread_attr_t attr;
    // Reads the running thread's own attributes rather than the ones it was requested with.
    pthread_getattr_np(pthread_self(), &attr);
    pthread_attr_getstacksize(&attr, &stack);
    pthread_attr_destroy(&attr);
    other_thread = !pthread_equal(caller, pthread_self());
  });
  EXPECT_TRUE(other_thread);
  EXPECT_GE(stack, kContextStackBytes);
}

TEST(BigStackDeathTest, AFailedBuildExitsWith101) {
  testing_support::TempHome home;
  GTEST_FLAG_SET(death_test_style, "fast");
  EXPECT_EXIT(run_on_big_stack([] { norva::panic("bad context"); }), ::testing::ExitedWithCode(101),
              "building the application context failed");
}

}  // namespace
}  // namespace app

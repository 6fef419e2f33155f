#include "makeroom/pacer.h"

#include <gtest/gtest.h>

#include <thread>

namespace makeroom {
namespace {

using namespace std::chrono_literals;

// Looks at `done` every millisecond until it holds or `bound` has passed.
template <typename Done>
bool within(std::chrono::milliseconds bound, Done done) {
  const auto until = std::chrono::steady_clock::now() + bound;
  while (!done()) {
    if (std::chrono::steady_clock::now() >= until) return false;
    std::this_thread::sleep_for(1ms);
  }
  return true;
}

// A loop as the process runs it, with a period of 10 ms, counting its rounds.
struct Loop {
  std::atomic<bool> on{false};
  Pacer pacer{on, 10ms};
  std::atomic<int> rounds{0};
  std::thread thread{[this] {
    while (pacer.next_round()) ++rounds;
  }};

  ~Loop() {
    pacer.stop();
    thread.join();
  }
  void set(bool value) {
    on.store(value, std::memory_order_relaxed);
    pacer.switched();
  }
  // Twenty periods with the switch off: a loop that looked at the switch every period would
  // have woken about twenty times.
  void expect_asleep() {
    ASSERT_TRUE(within(5s, [&] { return pacer.parked(); }));
    const auto wakes = pacer.wakes();
    const int before = rounds;
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(pacer.wakes(), wakes);
    EXPECT_EQ(rounds, before);
    EXPECT_TRUE(pacer.parked());
  }
};

TEST(MakeRoomPacer, RoundsOnlyWhileOnAndNoWakeWhileOff) {
  Loop loop;
  loop.expect_asleep();  // off from the start
  EXPECT_EQ(loop.rounds, 0);

  loop.set(true);
  ASSERT_TRUE(within(5s, [&] { return loop.rounds >= 3; }));

  loop.set(false);
  loop.expect_asleep();

  // Switched on again, the parked loop goes on at once.
  const int before = loop.rounds;
  loop.set(true);
  ASSERT_TRUE(within(5s, [&] { return loop.rounds >= before + 3; }));
}

TEST(MakeRoomPacer, StopEndsAParkedLoopAndARunningOne) {
  for (const bool on : {false, true}) {
    Loop loop;
    loop.set(on);
    ASSERT_TRUE(within(5s, [&] { return on ? loop.rounds > 0 : loop.pacer.parked(); })) << on;
    // The destructor stops and joins: a loop that missed the stop would hang here.
  }
}

}  // namespace
}  // namespace makeroom

/*
 * Tests the planning arithmetic against a table of frames, then the memory kept between rounds,
 * then whole rounds of run_round on an in-memory Desktop. The fake applies moves to its own list,
 * so a later round sees the result of an earlier one; it can also refuse moves, report a drifted
 * frame or hold the mouse button down. The round tests pass one LastFrames from call to call,
 * because its content decides whether a window is tried again.
 */
#include "makeroom/plan.h"

#include <gtest/gtest.h>

#include <map>

#include "makeroom/room.h"

namespace makeroom {
namespace {

// Screen 0 to 1440 wide, 900 high; the rail full height on one edge.
Zone left_zone() { return Zone{0, 0, 60, 900, 0, 0, 1440, 900, false, 1}; }
Zone right_zone() { return Zone{1380, 0, 60, 900, 0, 0, 1440, 900, true, 1}; }

// An empty expected means that the window must be left alone; name is printed when the case fails.
struct PlanCase {
  const char* name;
  Zone zone;
  Frame window;
  std::optional<Frame> expected;
};

TEST(MakeRoomPlan, Table) {
  // In the case of exactly 320, the window ends at 380 and has 380 - 60 = 320 points beside the
  // rail, which still meets kNarrowest; one point less and it would slide with its full width. The
  // last two cases sit on either side of the tolerance: 58.5 is 1.5 away from 60 and counts as
  // there, while 58 is exactly 2 away, which the strict comparison in near does not accept.
  const PlanCase cases[] = {
      {"left: 20..820 shrinks to 60..820",
       left_zone(),
       {20, 100, 800, 500},
       Frame{60, 100, 760, 500}},
      {"left: 20..300 keeps 280 and slides to 60",
       left_zone(),
       {20, 100, 280, 500},
       Frame{60, 100, 280, 500}},
      {"right: 1000..1420 shrinks to 1000..1380",
       right_zone(),
       {1000, 100, 420, 500},
       Frame{1000, 100, 380, 500}},
      {"right: 1200..1420 keeps 220 and slides to 1160",
       right_zone(),
       {1200, 100, 220, 500},
       Frame{1160, 100, 220, 500}},
      {"left: started left of the screen, ends at the screen's right",
       left_zone(),
       {-100, 0, 1700, 900},
       Frame{60, 0, 1380, 900}},
      {"right: started left of the screen keeps the screen's left side",
       right_zone(),
       {-50, 10, 1500, 400},
       Frame{0, 10, 1380, 400}},
      {"left: available exactly 320 shrinks",
       left_zone(),
       {30, 0, 350, 300},
       Frame{60, 0, 320, 300}},
      {"left: reaching past the screen's right shrinks to the room beside the rail",
       left_zone(),
       {50, 0, 1500, 300},
       Frame{60, 0, 1380, 300}},
      {"left, narrow screen: slides and narrows to the room beside the rail",
       Zone{0, 0, 60, 900, 0, 0, 300, 900, false, 1},
       {20, 0, 280, 300},
       Frame{60, 0, 240, 300}},
      {"right, narrow screen: slides and narrows to the room beside the rail",
       Zone{240, 0, 60, 900, 0, 0, 300, 900, true, 1},
       {0, 0, 280, 300},
       Frame{0, 0, 240, 300}},
      {"palette 70 x 400 under the rail is left alone",
       left_zone(),
       {0, 100, 70, 400},
       std::nullopt},
      {"500 x 50 is left alone", left_zone(), {0, 100, 500, 50}, std::nullopt},
      {"80 x 60 is handled", left_zone(), {0, 100, 80, 60}, Frame{60, 100, 80, 60}},
      {"touching the rail's right side is no overlap",
       left_zone(),
       {60, 0, 500, 500},
       std::nullopt},
      {"below a short rail is no overlap",
       Zone{0, 0, 60, 300, 0, 0, 1440, 900, false, 1},
       {0, 300, 500, 200},
       std::nullopt},
      {"already within 2 points is left alone", left_zone(), {58.5, 0, 761.5, 500}, std::nullopt},
      {"2 points off is moved", left_zone(), {58, 0, 762, 500}, Frame{60, 0, 760, 500}},
  };
  for (const auto& c : cases) {
    auto got = plan_move(c.zone, c.window);
    ASSERT_EQ(got.has_value(), c.expected.has_value()) << c.name;
    if (got) {
      EXPECT_EQ(*got, *c.expected) << c.name;
    }
  }
}

TEST(MakeRoomPlan, RoundRemembersWhatItTriedAndForgetsWindowsThatLeft) {
  const Zone zone = left_zone();
  LastFrames last;
  std::vector<OnScreenWindow> round1 = {
      {1, {20, 0, 800, 500}}, {2, {500, 0, 300, 300}}, {3, {10, 0, 300, 300}}};
  auto moves = plan_round(zone, round1, last);
  // Window 2 starts at 500, clear of the rail's 0 to 60, so it gets neither a move nor an entry in
  // the map.
  ASSERT_EQ(moves.size(), 2u);
  EXPECT_EQ(moves[0].number, 1);
  EXPECT_EQ(moves[0].to, (Frame{60, 0, 760, 500}));
  EXPECT_EQ(moves[1].number, 3);
  EXPECT_EQ(last.size(), 2u);

  // Window 1 refused the new frame and stays where it was: it is not tried again; window 3 left.
  std::vector<OnScreenWindow> round2 = {{1, {21, 0, 799, 500}}, {2, {500, 0, 300, 300}}};
  // The frame differs from the remembered one by 1 in x and 1 in width, which is within the
  // tolerance, so it counts as unchanged.
  EXPECT_TRUE(plan_round(zone, round2, last).empty());
  EXPECT_EQ(last.size(), 1u);
  EXPECT_TRUE(last.contains(1));

  // Its frame changed: it is tried again from the new frame.
  std::vector<OnScreenWindow> round3 = {{1, {30, 0, 700, 500}}};
  moves = plan_round(zone, round3, last);
  ASSERT_EQ(moves.size(), 1u);
  // The window now ends at 30 + 700 = 730, which leaves 670 points beside the rail.
  EXPECT_EQ(moves[0].to, (Frame{60, 0, 670, 500}));
  EXPECT_EQ(last.at(1), (Frame{30, 0, 700, 500}));
}

// A window system in memory: windows by number in pixels; moves apply unless refused.
class FakeDesktop final : public Desktop {
 public:
  std::vector<OnScreenWindow> list;
  std::map<std::int64_t, bool> fullscreen;
  std::map<std::int64_t, bool> refuses;
  std::map<std::int64_t, Frame> drifted;  // where a window is by the time it is reached
  bool button = false;
  std::vector<std::pair<std::int64_t, Frame>> moves;
  int lists = 0;

  bool left_button_down() override { return button; }
  std::vector<OnScreenWindow> windows() override {
    ++lists;
    return list;
  }
  // A drifted frame wins over the list, so the second look that run_round takes can differ from
  // what windows() returned.
  std::optional<Frame> frame_of(std::int64_t n) override {
    if (drifted.contains(n)) return drifted[n];
    for (const auto& w : list) {
      if (w.number == n) return w.frame;
    }
    return std::nullopt;
  }
  // Indexing the map adds a false entry for an unknown number, so a window is not full screen
  // unless the test says so.
  bool is_fullscreen(std::int64_t n) override { return fullscreen[n]; }
  // The request is recorded before the refusal is looked at, so a test can count attempts that had
  // no effect.
  void move_resize(std::int64_t n, const Frame& f) override {
    moves.emplace_back(n, f);
    if (refuses[n]) return;
    for (auto& w : list) {
      if (w.number == n) w.frame = f;
    }
  }
};

TEST(MakeRoomRound, MovesOverlappingWindowsAndRespectsTheSwitches) {
  FakeDesktop desktop;
  desktop.list = {{7, {20, 100, 800, 500}}};
  LastFrames last;

  run_round(std::nullopt, true, &desktop, last);  // no zone: nothing is listed
  run_round(left_zone(), false, &desktop, last);  // switched off
  run_round(left_zone(), true, nullptr, last);    // no window system
  desktop.button = true;
  run_round(left_zone(), true, &desktop, last);  // the user is dragging
  // Each of the four calls must return before it asks for the windows, which the counter shows.
  EXPECT_EQ(desktop.lists, 0);
  EXPECT_TRUE(desktop.moves.empty());

  desktop.button = false;
  run_round(left_zone(), true, &desktop, last);
  ASSERT_EQ(desktop.moves.size(), 1u);
  EXPECT_EQ(desktop.moves[0].second, (Frame{60, 100, 760, 500}));
  run_round(left_zone(), true, &desktop, last);  // out of the way now
  EXPECT_EQ(desktop.moves.size(), 1u);
}

TEST(MakeRoomRound, FullScreenAndMovedWindowsAreRecordedButNotMoved) {
  FakeDesktop desktop;
  desktop.list = {{1, {0, 0, 1440, 900}}, {2, {20, 0, 800, 500}}};
  desktop.fullscreen[1] = true;
  desktop.drifted[2] = Frame{300, 0, 800, 500};  // moved by the user since the list was taken
  LastFrames last;
  run_round(left_zone(), true, &desktop, last);
  EXPECT_TRUE(desktop.moves.empty());
  // plan_round records a window as soon as it decides to move it. run_round drops the move only
  // afterwards, on the second look at the frame or the full-screen state, so both entries exist
  // although nothing moved.
  EXPECT_EQ(last.size(), 2u);

  // Switching only making room off keeps the memory; the Spine going away empties it.
  run_round(left_zone(), false, &desktop, last);
  EXPECT_EQ(last.size(), 2u);
  run_round(std::nullopt, true, &desktop, last);
  EXPECT_TRUE(last.empty());
}

TEST(MakeRoomRound, AWindowThatRefusesIsNotTriedAgainUntilItsFrameChanges) {
  FakeDesktop desktop;
  desktop.list = {{5, {20, 0, 800, 500}}};
  desktop.refuses[5] = true;
  LastFrames last;
  run_round(left_zone(), true, &desktop, last);
  run_round(left_zone(), true, &desktop, last);
  // In the second round the frame equals the remembered one, so no move is planned.
  EXPECT_EQ(desktop.moves.size(), 1u);
  // The step from 20 to 10 is larger than the tolerance, so the remembered frame no longer
  // matches.
  desktop.list[0].frame = Frame{10, 0, 800, 500};
  run_round(left_zone(), true, &desktop, last);
  EXPECT_EQ(desktop.moves.size(), 2u);
}

TEST(MakeRoomRound, WorksInPointsAndMovesInPixels) {
  // Scale 2: the rail is 0..60 points, 0..120 pixels. A window at 40..1640 pixels is 20..820
  // points.
  Zone zone = left_zone();
  zone.scale = 2;
  FakeDesktop desktop;
  desktop.list = {{9, {40, 200, 1600, 1000}}};
  LastFrames last;
  run_round(zone, true, &desktop, last);
  ASSERT_EQ(desktop.moves.size(), 1u);
  // In points the window is 800 by 500 at 20, 100; the plan makes it 760 by 500 at 60, 100, and
  // doubling each value gives the pixels expected here.
  EXPECT_EQ(desktop.moves[0].second, (Frame{120, 200, 1520, 1000}));
}

}  // namespace
}  // namespace makeroom

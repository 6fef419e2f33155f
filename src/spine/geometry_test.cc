/*
 * Checks the point-to-pixel arithmetic of the rail and the card with tables of literal inputs and
 * results. Each row runs one placement and compares whole structs, so a wrong field fails the row,
 * and the row's name is printed with the failure. No window or shared state is involved, so rows
 * can be added in any order.
 */
#include "spine/geometry.h"

#include <gtest/gtest.h>

namespace spine {
namespace {

// 2.5 must give 3, where rounding half to even would give 2, and -2.5 must give -3, where floor(v
// + 0.5) would give -2.
TEST(SpineGeometry, RoundsHalfAwayFromZero) {
  struct Case {
    double in;
    std::int64_t out;
  } cases[] = {{0.5, 1},   {1.5, 2},    {2.5, 3},      {-0.5, -1},
               {-2.5, -3}, {2.4999, 2}, {-2.4999, -2}, {0, 0}};
  for (const auto& c : cases) EXPECT_EQ(round_px(c.in), c.out) << c.in;
}

struct RailCase {
  const char* name;
  // In braces: the work area's x, y, width and height in pixels, then the scale.
  Monitor monitor;
  double rail_height;
  bool right;
  PixelRect rect;
  // In braces: the rail's x, y, width and height, the screen's x, y, width and height, the side,
  // then the scale. Lengths are in points, so at scale 2 a rail 800 pixels high appears here as
  // 400.
  makeroom::Zone zone;
};

TEST(SpineGeometry, RailTable) {
  const RailCase cases[] = {
      {"left, default height",
       {0, 0, 1440, 900, 1},
       30,
       false,
       {0, 0, 60, 30},
       {0, 0, 60, 30, 0, 0, 1440, 900, false, 1}},
      {"right edge",
       {0, 0, 1440, 900, 1},
       500,
       true,
       {1380, 0, 60, 500},
       {1380, 0, 60, 500, 0, 0, 1440, 900, true, 1}},
      {"page reports 10: 30 points",
       {0, 0, 1440, 900, 1},
       10,
       false,
       {0, 0, 60, 30},
       {0, 0, 60, 30, 0, 0, 1440, 900, false, 1}},
      {"taller than the work area: the work area",
       {0, 25, 1440, 875, 1},
       5000,
       false,
       {0, 25, 60, 875},
       {0, 25, 60, 875, 0, 25, 1440, 875, false, 1}},
      {"scale 2",
       {0, 50, 2880, 1750, 2},
       400,
       true,
       {2760, 50, 120, 800},
       {1380, 25, 60, 400, 0, 25, 1440, 875, true, 2}},
      // 60 x 1.25 = 75; 301 x 1.25 = 376.25 -> 376; a screen left of the primary one.
      {"scale 1.25, negative origin",
       {-1800, 0, 1800, 1125, 1.25},
       301,
       true,
       {-75, 0, 75, 376},
       {-60, 0, 60, 301, -1440, 0, 1440, 900, true, 1.25}},
      // 60 x 1.5 = 90; 31 x 1.5 = 46.5 -> 47 (half away from zero).
      {"scale 1.5 rounds half up",
       {0, 0, 2160, 1350, 1.5},
       31,
       false,
       {0, 0, 90, 47},
       {0, 0, 60, 31, 0, 0, 1440, 900, false, 1.5}},
  };
  for (const auto& c : cases) {
    RailPlacement got = rail_placement(c.monitor, c.rail_height, c.right);
    EXPECT_EQ(got.rect, c.rect) << c.name;
    // Doubles are compared exactly. That holds because the scales used are exact in binary and the
    // work areas divide evenly, as in 1800 / 1.25 = 1440.
    EXPECT_EQ(got.zone, c.zone) << c.name;
  }
}

struct CardCase {
  const char* name;
  Monitor monitor;
  bool right;
  double anchor;
  double fly_height;
  PixelRect rect;
};

// The large anchor gives 10000 - 14 = 9986, cut to 900 - 420 - 8 = 472. A page asking for 5000
// gets 900 - 16 = 884, which leaves 8 as the only possible top.
TEST(SpineGeometry, CardTable) {
  const Monitor screen{0, 0, 1440, 900, 1};
  const CardCase cases[] = {
      {"left: 8 beside the rail, 14 above the bot", screen, false, 100, 420, {68, 86, 372, 420}},
      {"right: work width - 440", screen, true, 100, 420, {1000, 86, 372, 420}},
      {"anchor 0: 8 below the top", screen, false, 0, 420, {68, 8, 372, 420}},
      {"large anchor: bottom 8 above the bottom", screen, false, 10000, 420, {68, 472, 372, 420}},
      {"page reports 100: 160 high", screen, false, 100, 100, {68, 86, 372, 160}},
      {"page reports 5000: 884 high, 8 below the top", screen, false, 300, 5000, {68, 8, 372, 884}},
      {"work area below a bar", {0, 25, 1440, 875, 1}, false, 0, 420, {68, 33, 372, 420}},
      // s 2: width 744, x 2 x 68 = 136, y 2 x (200 - 14) = 372, height 2 x 420.
      {"scale 2, left", {0, 0, 2880, 1800, 2}, false, 200, 420, {136, 372, 744, 840}},
      // s 1.5: X = 1440 - 440 = 1000 -> 1500; Y = 20.5 - 14 = 6.5 -> 8 -> 12; h 160.3 -> 240.45 ->
      // 240.
      {"scale 1.5, right", {0, 0, 2160, 1350, 1.5}, true, 20.5, 160.3, {1500, 12, 558, 240}},
      // s 1.25: Y = 101 - 14 = 87, 87 x 1.25 = 108.75 -> 109; h 161 x 1.25 = 201.25 -> 201.
      {"scale 1.25, offset monitor",
       {100, 40, 1800, 1000, 1.25},
       false,
       101,
       161,
       {185, 149, 465, 201}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(card_placement(c.monitor, c.right, c.anchor, c.fly_height), c.rect) << c.name;
  }
}

}  // namespace
}  // namespace spine

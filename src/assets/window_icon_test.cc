/*
 * Checks the icon by sampling pixels: clear corners, the tile colour above the letter and the
 * letter colour on a stem.
 */
#include "assets/window_icon.h"

#include <gtest/gtest.h>

namespace assets {
namespace {

TEST(WindowIcon, IsA32By32MarkOnATransparentGround) {
  const auto& icon = window_icon_rgba();
  EXPECT_EQ(icon.size(), 4096u);
  auto at = [&](int x, int y) { return &icon[(y * 32 + x) * 4]; };
  for (auto [x, y] : {std::pair{0, 0}, {31, 0}, {0, 31}, {31, 31}})
    EXPECT_EQ(at(x, y)[3], 0) << x << "," << y;
  const std::uint8_t* ground = at(16, 4);  // above the letter
  EXPECT_EQ(ground[3], 255);
  EXPECT_EQ((std::array<int, 3>{ground[0], ground[1], ground[2]}),
            (std::array<int, 3>{0x2A, 0x5F, 0xDB}));
  // The centre of this pixel, (10.5, 16.5), lies on the stem's centre line, so the letter's
  // coverage is exactly 1.
  const std::uint8_t* stroke = at(10, 16);  // the left stem of the N
  EXPECT_EQ((std::array<int, 3>{stroke[0], stroke[1], stroke[2]}),
            (std::array<int, 3>{0xFA, 0xF7, 0xF0}));
}

}  // namespace
}  // namespace assets

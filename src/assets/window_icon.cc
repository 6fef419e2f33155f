/*
 * Draws the window icon in memory: each pixel centre is measured against a rounded tile and three
 * strokes, and the distances become soft-edged coverage. Stroke coverage blends the two colours
 * and tile coverage sets the alpha. The pixels are computed on the first call and later calls
 * return the same array.
 */
#include "assets/window_icon.h"

#include <algorithm>
#include <cmath>

namespace assets {

namespace {

struct Point {
  double x, y;
};

// Clamping t to 0..1 measures points beyond an end to that end point, which gives the strokes
// round ends. The two ends must differ, or the division is 0 by 0.
double distance_to_segment(Point p, Point a, Point b) {
  double dx = b.x - a.x, dy = b.y - a.y;
  double t = std::clamp(((p.x - a.x) * dx + (p.y - a.y) * dy) / (dx * dx + dy * dy), 0.0, 1.0);
  return std::hypot(p.x - (a.x + t * dx), p.y - (a.y + t * dy));
}

// Signed distance to a square with rounded corners (negative inside).
double rounded_square(Point p, double half, double radius) {
  // For pixel (0, 0) both values are 15.5 - 8 = 7.5, so the distance is 10.6 - 7 = 3.6 and the
  // corner is transparent.
  double qx = std::abs(p.x - 16.0) - (half - radius);
  double qy = std::abs(p.y - 16.0) - (half - radius);
  double outside = std::hypot(std::max(qx, 0.0), std::max(qy, 0.0));
  return outside + std::min(std::max(qx, qy), 0.0) - radius;
}

// Coverage of a one-pixel-wide edge at signed distance d.
double cover(double d) { return std::clamp(0.5 - d, 0.0, 1.0); }

}  // namespace

const std::array<std::uint8_t, kWindowIconSize * kWindowIconSize * 4>& window_icon_rgba() {
  static const auto icon = [] {
    std::array<std::uint8_t, kWindowIconSize * kWindowIconSize * 4> pixels{};
    // The accent (#2A5FDB) tile and an "N" in the paper colour (#FAF7F0).
    const double accent[3] = {0x2A, 0x5F, 0xDB};
    const double paper[3] = {0xFA, 0xF7, 0xF0};
    const Point strokes[][2] = {
        {{10.5, 23}, {10.5, 9}}, {{10.5, 9}, {21.5, 23}}, {{21.5, 23}, {21.5, 9}}};
    for (int y = 0; y < kWindowIconSize; ++y) {
      for (int x = 0; x < kWindowIconSize; ++x) {
        Point p{x + 0.5, y + 0.5};
        double tile = cover(rounded_square(p, 15.0, 7.0));
        double letter = 0;
        // Coverage is 1 up to 1.1 from a stroke's centre line and 0 from 2.1 on; taking the
        // maximum keeps overlapping strokes from adding up beyond 1.
        for (const auto& s : strokes)
          letter = std::max(letter, cover(distance_to_segment(p, s[0], s[1]) - 1.6));
        std::uint8_t* out = &pixels[(y * kWindowIconSize + x) * 4];
        for (int c = 0; c < 3; ++c)
          out[c] =
              static_cast<std::uint8_t>(std::lround(accent[c] + (paper[c] - accent[c]) * letter));
        out[3] = static_cast<std::uint8_t>(std::lround(255 * tile));
      }
    }
    return pixels;
  }();
  return icon;
}

}  // namespace assets

/*
 * Places the rail and the card on a monitor's work area. Each placement divides the monitor's
 * pixels by its scale, clamps and lays out in points, and converts back to pixels at the end
 * through round_px. No state is kept, so the result depends on the arguments alone.
 */
#include "spine/geometry.h"

#include <algorithm>
#include <cmath>

namespace spine {

std::int64_t round_px(double v) { return static_cast<std::int64_t>(std::round(v)); }

RailPlacement rail_placement(const Monitor& m, double rail_height, bool right) {
  const double s = m.scale;
  const double work_h = static_cast<double>(m.work_height) / s;
  // The work area is applied last, so it wins over the minimum on a screen shorter than 30 points.
  const double h = std::min(std::max(rail_height, kMinRailHeight), work_h);
  const std::int64_t width_px = round_px(kRailWidth * s);

  RailPlacement out;
  out.rect.width = width_px;
  out.rect.height = round_px(h * s);
  // Subtracting the already rounded width keeps the rail flush with the right edge: -1800 + 1800 -
  // 75 = -75 at scale 1.25.
  out.rect.x = right ? m.work_x + m.work_width - width_px : m.work_x;
  out.rect.y = m.work_y;

  makeroom::Zone& z = out.zone;
  z.screen_x = static_cast<double>(m.work_x) / s;
  z.screen_y = static_cast<double>(m.work_y) / s;
  z.screen_w = static_cast<double>(m.work_width) / s;
  z.screen_h = work_h;
  z.rail_x = right ? z.screen_x + z.screen_w - kRailWidth : z.screen_x;
  z.rail_y = z.screen_y;
  z.rail_w = kRailWidth;
  z.rail_h = h;
  z.right = right;
  z.scale = s;
  return out;
}

PixelRect card_placement(const Monitor& m, bool right, double anchor, double fly_height) {
  const double s = m.scale;
  const double work_h = static_cast<double>(m.work_height) / s;
  const double h = std::min(std::max(fly_height, kMinCardHeight), work_h - 2 * kCardGap);
  const double x_pt =
      right ? static_cast<double>(m.work_width) / s - kRailWidth - kCardGap - kCardWidth
            : kRailWidth + kCardGap;
  const double y_pt = std::min(std::max(anchor - kAnchorLift, kCardGap), work_h - h - kCardGap);

  PixelRect out;
  out.width = round_px(kCardWidth * s);
  out.height = round_px(h * s);
  out.x = m.work_x + round_px(s * x_pt);
  out.y = m.work_y + round_px(s * y_pt);
  return out;
}

}  // namespace spine

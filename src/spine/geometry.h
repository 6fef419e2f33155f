#pragma once

#include <cstdint>

#include "makeroom/zone.h"
#include "spine/window_port.h"

namespace spine {

inline constexpr double kRailWidth = 60;   // points
inline constexpr double kCardWidth = 372;  // points
inline constexpr double kCardGap = 8;      // points between rail and card, and card and screen edge
inline constexpr double kMinRailHeight = 30;
inline constexpr double kMinCardHeight = 160;
inline constexpr double kAnchorLift = 14;  // the card's top stands this far above the clicked bot

// A window's outer rectangle in physical pixels.
struct PixelRect {
  std::int64_t x = 0;
  std::int64_t y = 0;
  std::int64_t width = 0;
  std::int64_t height = 0;

  bool operator==(const PixelRect&) const = default;
};

// Rounds half away from zero, as every point-to-pixel conversion of the Spine does.
std::int64_t round_px(double v);

struct RailPlacement {
  PixelRect rect;
  makeroom::Zone zone;  // the rail and the work area in points, for the make-room loop
};

// Where the rail goes on `monitor` for a page that asked for `rail_height` points.
RailPlacement rail_placement(const Monitor& monitor, double rail_height, bool right);

// Where the card goes beside the rail: `anchor` is the clicked bot's offset from the rail's top,
// `fly_height` the height that the card's page asked for, both in points.
PixelRect card_placement(const Monitor& monitor, bool right, double anchor, double fly_height);

}  // namespace spine

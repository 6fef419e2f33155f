#pragma once

#include <atomic>
#include <optional>

namespace makeroom {

// The rail's rectangle and the work area of its monitor, in logical points, global coordinates
// (origin at the top left of the primary display, y growing downwards).
struct Zone {
  double rail_x = 0;
  double rail_y = 0;
  double rail_w = 0;
  double rail_h = 0;
  double screen_x = 0;
  double screen_y = 0;
  double screen_w = 0;
  double screen_h = 0;
  bool right = false;
  // Physical pixels per point on that monitor. Other applications' windows are listed and moved
  // in pixels on X11, so the loop needs it to meet the zone in points.
  double scale = 1.0;

  bool operator==(const Zone&) const = default;
};

// Replaces the zone that the make-room loop keeps windows out of; none stops it.
void set_zone(std::optional<Zone> zone);

// A copy of the current zone.
std::optional<Zone> zone();

// Whether the zone was set to none since the last call. The loop sleeps while making room is off,
// and the Spine switched off meanwhile must still empty its memory.
bool take_cleared();

// The switch that `spine_room` sets and the loop reads; no ordering is needed.
extern std::atomic<bool> ON;

}  // namespace makeroom

#pragma once

#include <cstdint>
#include <optional>
#include <unordered_map>
#include <vector>

#include "makeroom/zone.h"

namespace makeroom {

inline constexpr double kMinWidth = 80;    // narrower windows (palettes) are left alone
inline constexpr double kMinHeight = 60;   // lower windows (bars) are left alone
inline constexpr double kNarrowest = 320;  // below this a window slides instead of shrinking
inline constexpr double kTolerance = 2;    // frames closer than this count as equal

// A window's outer frame in points.
struct Frame {
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;

  bool operator==(const Frame&) const = default;
};

// Whether two frames are equal within the tolerance in each of x, y, width and height.
bool same_frame(const Frame& a, const Frame& b);

// One window of a round, front to back. `number` identifies it for the life of the window.
struct OnScreenWindow {
  std::int64_t number = 0;
  Frame frame;
};

// Frames at which the loop last decided to adjust each window, by window number.
using LastFrames = std::unordered_map<std::int64_t, Frame>;

// Whether the window covers part of the rail and is large enough to be handled.
bool overlaps_rail(const Zone& zone, const Frame& window);

// The frame that takes a window out of the rail's way: it shrinks towards the far side while it
// keeps at least kNarrowest points, otherwise it slides. None when the window is left alone:
// it does not overlap, or it is already there within the tolerance. y and height never change.
std::optional<Frame> plan_move(const Zone& zone, const Frame& window);

struct Move {
  std::int64_t number = 0;
  Frame from;
  Frame to;
};

// One round's decisions over the on-screen list: forgets windows that left the list, skips a
// window already tried at its very frame, and records each window it decides to move (before
// the attempt, so a window that refuses is not tried again until its frame changes).
std::vector<Move> plan_round(const Zone& zone, const std::vector<OnScreenWindow>& windows,
                             LastFrames& last_frames);

}  // namespace makeroom

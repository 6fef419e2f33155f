/*
 * Works out, by arithmetic on frames in points, which windows must leave the rail and where they
 * go. plan_round first forgets windows that are no longer listed, then asks plan_move for a target
 * for each window and skips those already decided on at the same frame. No window is touched here:
 * the caller carries out the returned moves and owns the map that carries the memory from round to
 * round.
 */
#include "makeroom/plan.h"

#include <algorithm>
#include <cmath>
#include <unordered_set>

namespace makeroom {

namespace {

bool near(double a, double b) { return std::fabs(a - b) < kTolerance; }

}  // namespace

bool same_frame(const Frame& a, const Frame& b) {
  return near(a.x, b.x) && near(a.y, b.y) && near(a.width, b.width) && near(a.height, b.height);
}

bool overlaps_rail(const Zone& z, const Frame& w) {
  const double rail_right = z.rail_x + z.rail_w;
  const double rail_bottom = z.rail_y + z.rail_h;
  // The comparisons are strict, so a window that merely touches an edge of the rail does not
  // overlap it.
  return w.x < rail_right && w.x + w.width > z.rail_x && w.y < rail_bottom &&
         w.y + w.height > z.rail_y && w.width >= kMinWidth && w.height >= kMinHeight;
}

std::optional<Frame> plan_move(const Zone& z, const Frame& w) {
  if (!overlaps_rail(z, w)) return std::nullopt;
  const double rail_right = z.rail_x + z.rail_w;
  const double screen_right = z.screen_x + z.screen_w;

  double width = 0;
  double x = 0;
  if (z.right) {
    const double available = z.rail_x - std::max(w.x, z.screen_x);
    // With the rail at 1380, a window from 1000 to 1420 has 380 points left and shrinks to them;
    // one from 1200 to 1420 has only 180, less than kNarrowest, so it keeps its 220 and slides to
    // 1160.
    width = available >= kNarrowest ? available : std::min(w.width, z.rail_x - z.screen_x);
    x = z.rail_x - width;
  } else {
    const double available = std::min(w.x + w.width, screen_right) - rail_right;
    width = available >= kNarrowest ? available : std::min(w.width, screen_right - rail_right);
    x = rail_right;
  }
  if (near(x, w.x) && near(width, w.width)) return std::nullopt;
  return Frame{x, w.y, width, w.height};
}

std::vector<Move> plan_round(const Zone& zone, const std::vector<OnScreenWindow>& windows,
                             LastFrames& last_frames) {
  std::unordered_set<std::int64_t> listed;
  for (const auto& w : windows) listed.insert(w.number);
  std::erase_if(last_frames, [&](const auto& entry) { return !listed.contains(entry.first); });

  std::vector<Move> moves;
  for (const auto& w : windows) {
    auto target = plan_move(zone, w.frame);
    if (!target) continue;
    if (auto tried = last_frames.find(w.number);
        tried != last_frames.end() && same_frame(tried->second, w.frame)) {
      continue;
    }
    last_frames[w.number] = w.frame;
    moves.push_back(Move{w.number, w.frame, *target});
  }
  return moves;
}

}  // namespace makeroom

#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "makeroom/plan.h"
#include "makeroom/zone.h"

namespace makeroom {

// Other applications' windows as the window system gives them, in physical pixels.
class Desktop {
 public:
  virtual ~Desktop() = default;

  virtual bool left_button_down() = 0;

  // The ordinary on-screen windows, front to back: mapped, on the current workspace, not
  // minimised, not kept above or below the others, not a panel, dock or desktop, not fully
  // transparent. Frames include the window manager's decorations.
  virtual std::vector<OnScreenWindow> windows() = 0;

  // The window's frame now, when it can still be reached.
  virtual std::optional<Frame> frame_of(std::int64_t number) = 0;

  virtual bool is_fullscreen(std::int64_t number) = 0;

  // Gives the window this outer frame; failures are ignored.
  virtual void move_resize(std::int64_t number, const Frame& frame) = 0;
};

// One round of the make-room loop. `desktop` is null when there is no window system to act on.
// `last_frames` is the loop's memory across rounds.
void run_round(const std::optional<Zone>& zone, bool on, Desktop* desktop, LastFrames& last_frames);

// Starts the `spine-room` thread, once; later calls do nothing. It runs a round every second
// while making room is on, and sleeps without waking while it is off, for the life of the process.
void start();

// The answer of `spine_room`: making room needs an X11 display, and X11 has no permission gate.
struct RoomStatus {
  bool supported = false;
  bool trusted = false;
};
RoomStatus spine_room(bool on, std::optional<bool> prompt);

}  // namespace makeroom

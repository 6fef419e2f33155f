#include "makeroom/room.h"

#include <chrono>
#include <cmath>
#include <memory>
#include <mutex>
#include <thread>

#include "crash/crash.h"
#include "makeroom/pacer.h"
#include "makeroom/x11_desktop.h"

namespace makeroom {

namespace {

Frame to_points(const Frame& px, double s) {
  return Frame{px.x / s, px.y / s, px.width / s, px.height / s};
}

Frame to_pixels(const Frame& pt, double s) {
  return Frame{std::round(pt.x * s), std::round(pt.y * s), std::round(pt.width * s),
               std::round(pt.height * s)};
}

// Never destroyed: the detached thread may be waiting on it while the process exits, and
// destroying a condition variable with a waiter blocks the exit for good.
Pacer& pacer() {
  static Pacer* const the_pacer = new Pacer(ON, std::chrono::seconds(1));
  return *the_pacer;
}

void room_loop() {
  crash::name_this_thread("spine-room");
  LastFrames last_frames;
  std::unique_ptr<Desktop> desktop;
  while (pacer().next_round()) {
    if (take_cleared()) last_frames.clear();
    std::optional<Zone> current = zone();
    const bool on = ON.load(std::memory_order_relaxed);
    // The display is opened only once there is work, and again after it could not be.
    if (current && on && !desktop) desktop = x11::open_desktop();
    run_round(current, on, desktop.get(), last_frames);
  }
}

}  // namespace

void run_round(const std::optional<Zone>& zone, bool on, Desktop* desktop,
               LastFrames& last_frames) {
  if (!zone) {
    last_frames.clear();
    return;
  }
  if (!on || desktop == nullptr) return;
  if (desktop->left_button_down()) return;

  const double s = zone->scale > 0 ? zone->scale : 1.0;
  std::vector<OnScreenWindow> windows = desktop->windows();
  for (auto& w : windows) w.frame = to_points(w.frame, s);

  for (const Move& move : plan_round(*zone, windows, last_frames)) {
    auto now = desktop->frame_of(move.number);
    if (!now || !same_frame(to_points(*now, s), move.from)) continue;
    if (desktop->is_fullscreen(move.number)) continue;
    desktop->move_resize(move.number, to_pixels(move.to, s));
  }
}

void start() {
  static std::once_flag started;
  std::call_once(started, [] {
    try {
      std::thread(room_loop).detach();
    } catch (const std::system_error&) {
      // Without the thread nothing makes room; the Spine itself still works.
    }
  });
}

RoomStatus spine_room(bool on, std::optional<bool> prompt) {
  (void)prompt;  // X11 has no permission to ask for
  ON.store(on, std::memory_order_relaxed);
  pacer().switched();
  start();
  const bool supported = x11::display_available();
  return RoomStatus{supported, supported};
}

}  // namespace makeroom

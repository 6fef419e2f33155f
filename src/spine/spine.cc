/*
 * Runs the Spine's two windows, the rail and the card, through the window port. Commands store
 * what the page asked for in one locked state, and the placement functions read it back, combine
 * it with the current monitor and move the windows. So a command must store its values before it
 * places anything. Placing the rail also hands its zone to the make-room loop. The card's loss of
 * focus is recorded with a time, which the next open request checks to tell a closing click from a
 * new one.
 */
#include "spine/spine.h"

#include <cmath>
#include <mutex>

#include "core/shell_port.h"
#include "makeroom/zone.h"
#include "spine/geometry.h"

namespace spine {

namespace {

using norva::Json;

// The Spine state; its lock is never held across a window call, an emit or the zone's lock.
std::mutex g_state_mutex;
// Closing the windows leaves these values in place, so a rebuilt rail or card starts from the last
// stored height.
SpineState g_state;

std::mutex g_clock_mutex;
std::function<Clock::time_point()> g_now;

// The replacement clock runs while the lock is held, so it must not call set_clock_for_testing
// itself.
Clock::time_point now() {
  std::lock_guard lock(g_clock_mutex);
  return g_now ? g_now() : Clock::now();
}

// Both Spine windows load the interface's default page; its script picks the rail or the card
// by the window's label.
WindowSpec rail_spec() {
  return WindowSpec{std::string(kRailLabel), "Norva Spine", "index.html", false};
}
WindowSpec card_spec() { return WindowSpec{std::string(kCardLabel), "Norva", "index.html", true}; }

const char* edge_name(bool right) { return right ? "right" : "left"; }

void tell_rail_card_open(bool open) {
  window_port().emit_to(kRailLabel, "spine:fly-open", Json(open));
}

norva::Result<void> size_and_move(std::string_view label, const PixelRect& rect) {
  auto& port = window_port();
  if (auto sized = port.set_size(label, rect.width, rect.height); !sized) return sized;
  return port.set_position(label, rect.x, rect.y);
}

}  // namespace

// The limit is exclusive: 349 ms holds, exactly 350 ms does not. A close recorded without a bot
// matches no click.
bool reopen_guard_holds(const LastClosed& last_closed, Clock::time_point now,
                        std::string_view bot) {
  if (!last_closed.bot || *last_closed.bot != bot) return false;
  return now - last_closed.at < kReopenGuard;
}

std::optional<Monitor> monitor() {
  auto& port = window_port();
  if (port.exists(kMainLabel)) {
    // An existing main window may still yield no monitor; the primary display is then used.
    if (auto m = port.monitor_of(kMainLabel)) return m;
  }
  return port.primary_monitor();
}

norva::Result<void> place_rail(bool right) {
  auto m = monitor();
  if (!m) return norva::error("no screen");
  double rail_height = 0;
  {
    std::lock_guard lock(g_state_mutex);
    rail_height = g_state.rail_height;
  }
  RailPlacement placement = rail_placement(*m, rail_height, right);
  if (auto placed = size_and_move(kRailLabel, placement.rect); !placed) return placed;
  // Reached only when both window calls succeeded, so a failed placement keeps the previous zone.
  makeroom::set_zone(placement.zone);
  return {};
}

norva::Result<void> place_fly() {
  auto m = monitor();
  if (!m) return norva::error("no screen");
  bool right = false;
  double anchor = 0;
  double fly_height = 0;
  {
    std::lock_guard lock(g_state_mutex);
    right = g_state.right;
    anchor = g_state.anchor;
    fly_height = g_state.fly_height;
  }
  return size_and_move(kCardLabel, card_placement(*m, right, anchor, fly_height));
}

norva::Result<Json> spine_set(bool on, const std::optional<std::string>& edge) {
  auto& port = window_port();
  if (!on) {
    makeroom::set_zone(std::nullopt);
    close_all();
    return Json(nullptr);
  }
  // A missing edge, or text other than exactly "right", means left.
  const bool right = edge && *edge == "right";
  {
    std::lock_guard lock(g_state_mutex);
    g_state.right = right;
  }
  if (auto built = port.ensure(rail_spec()); !built) return std::move(built).take_error();
  // Placing before showing means that a hidden rail appears already in position.
  if (auto placed = place_rail(right); !placed) return std::move(placed).take_error();
  if (auto shown = port.show(kRailLabel); !shown) return std::move(shown).take_error();
  if (port.exists(kCardLabel)) {
    (void)port.hide(kCardLabel);
    tell_rail_card_open(false);
  }
  port.emit_to(kRailLabel, "spine:edge", Json(edge_name(right)));
  return Json(nullptr);
}

norva::Result<Json> spine_fly(const std::optional<std::string>& bot, double anchor) {
  auto& port = window_port();
  // This runs before the bot is looked at, so a call without a bot still creates the card and
  // leaves it hidden.
  if (auto built = port.ensure(card_spec()); !built) return std::move(built).take_error();
  if (!bot) {
    (void)port.hide(kCardLabel);
    tell_rail_card_open(false);
    return Json(nullptr);
  }
  const Clock::time_point at = now();
  {
    std::lock_guard lock(g_state_mutex);
    const bool swallowed =
        g_state.last_closed && reopen_guard_holds(*g_state.last_closed, at, *bot);
    // The record is cleared whether or not it matched, so it swallows at most one click and a
    // second quick click opens the card.
    g_state.last_closed.reset();
    if (swallowed) return Json(nullptr);
    g_state.current = *bot;
    g_state.anchor = anchor;
  }
  // place_fly takes the anchor from g_state, which is why it was stored above.
  if (auto placed = place_fly(); !placed) return std::move(placed).take_error();
  port.emit_to(kCardLabel, "spine:bot", Json(*bot));
  if (auto shown = port.show(kCardLabel); !shown) return std::move(shown).take_error();
  (void)port.focus(kCardLabel);
  tell_rail_card_open(true);
  return Json(nullptr);
}

norva::Result<Json> spine_fly_size(double height) {
  {
    std::lock_guard lock(g_state_mutex);
    // The comparison is with the last stored height, so small steps add up: from 500, a report of
    // 500.9 is dropped and leaves 500 stored, and a following 501 is applied.
    if (std::fabs(g_state.fly_height - height) < 1) return Json(nullptr);
    g_state.fly_height = height;
  }
  if (window_port().exists(kCardLabel)) {
    if (auto placed = place_fly(); !placed) return std::move(placed).take_error();
  }
  return Json(nullptr);
}

norva::Result<Json> spine_rail_size(double height) {
  bool right = false;
  {
    std::lock_guard lock(g_state_mutex);
    if (std::fabs(g_state.rail_height - height) < 1) return Json(nullptr);
    // Stored first because place_rail reads the height from the state; only the edge is passed to
    // it.
    g_state.rail_height = height;
    right = g_state.right;
  }
  if (window_port().exists(kRailLabel)) {
    if (auto placed = place_rail(right); !placed) return std::move(placed).take_error();
  }
  return Json(nullptr);
}

Json spine_current() {
  std::lock_guard lock(g_state_mutex);
  return Json{{"bot", g_state.current ? Json(*g_state.current) : Json(nullptr)},
              {"edge", edge_name(g_state.right)}};
}

Json spine_open_main(const std::optional<std::string>& bot, const std::optional<std::string>& run) {
  auto& port = window_port();
  if (port.exists(kCardLabel)) {
    (void)port.hide(kCardLabel);
    tell_rail_card_open(false);
  }
  if (port.exists(kMainLabel)) {
    (void)port.unminimize(kMainLabel);
    (void)port.show(kMainLabel);
    (void)port.focus(kMainLabel);
    // Without a bot or a run the main window just comes forward and its page is sent nothing.
    if (bot || run) {
      norva::shell().emit("spine:open", Json{{"bot", bot ? Json(*bot) : Json(nullptr)},
                                             {"run", run ? Json(*run) : Json(nullptr)}});
    }
  }
  return Json(nullptr);
}

void on_card_focus_lost() {
  const Clock::time_point at = now();
  {
    std::lock_guard lock(g_state_mutex);
    // current stays set after the close, so the record names the bot that was on show.
    g_state.last_closed = LastClosed{at, g_state.current};
  }
  (void)window_port().hide(kCardLabel);
  tell_rail_card_open(false);
}

void close_all() {
  auto& port = window_port();
  // The existence checks make a call without windows do nothing. A failed destroy of the card does
  // not stop the rail's.
  if (port.exists(kCardLabel)) (void)port.destroy(kCardLabel);
  if (port.exists(kRailLabel)) (void)port.destroy(kRailLabel);
}

SpineState state_snapshot() {
  std::lock_guard lock(g_state_mutex);
  return g_state;
}

void reset_state_for_testing() {
  std::lock_guard lock(g_state_mutex);
  g_state = SpineState{};
}

void set_clock_for_testing(std::function<Clock::time_point()> clock) {
  std::lock_guard lock(g_clock_mutex);
  g_now = std::move(clock);
}

}  // namespace spine

#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "core/json.h"
#include "core/result.h"
#include "spine/window_port.h"

namespace spine {

using Clock = std::chrono::steady_clock;

// The card ignores a click on the bot it just showed when the click arrives this soon after the
// card lost the focus: that click is what took the focus away.
inline constexpr std::chrono::milliseconds kReopenGuard{350};

struct LastClosed {
  Clock::time_point at;
  std::optional<std::string> bot;
};

struct SpineState {
  std::optional<std::string> current;
  std::optional<LastClosed> last_closed;
  double anchor = 0;
  double fly_height = 420;
  double rail_height = 30;
  bool right = false;
};

// Whether a `spine_fly` for `bot` at `now` is the click that closed the card.
bool reopen_guard_holds(const LastClosed& last_closed, Clock::time_point now, std::string_view bot);

// The monitor the Spine lives on: the main window's, else the primary display.
std::optional<Monitor> monitor();

// Size and move the windows; both fail with "no screen" when there is no monitor.
norva::Result<void> place_rail(bool right);
norva::Result<void> place_fly();

// The command bodies.
norva::Result<norva::Json> spine_set(bool on, const std::optional<std::string>& edge);
norva::Result<norva::Json> spine_fly(const std::optional<std::string>& bot, double anchor);
norva::Result<norva::Json> spine_fly_size(double height);
norva::Result<norva::Json> spine_rail_size(double height);
norva::Json spine_current();
norva::Json spine_open_main(const std::optional<std::string>& bot,
                            const std::optional<std::string>& run);

// For tests: a copy of the state, a fresh state, and the clock the guard reads.
SpineState state_snapshot();
void reset_state_for_testing();
void set_clock_for_testing(std::function<Clock::time_point()> now);

}  // namespace spine

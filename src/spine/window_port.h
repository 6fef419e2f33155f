#pragma once

// The seam between the Spine commands and whichever shell owns real windows. The core never
// includes a toolkit header: the desktop shell implements WindowPort with GTK, the headless
// driver with fake windows, and the unit tests with a recording fake.
//
// Threading: the Spine commands run at once on the thread that received the call, which in the
// desktop shell is the GTK main loop. Every method may therefore be called on the shell's own
// event-loop thread and must not wait for that thread; a shell whose methods can also be reached
// from another thread hops to its loop itself. No Spine lock is held during any call.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/json.h"
#include "core/result.h"

namespace spine {

inline constexpr std::string_view kMainLabel = "main";
inline constexpr std::string_view kRailLabel = "spine";
inline constexpr std::string_view kCardLabel = "spine-fly";

// A monitor as the platform reports it: the work area (the part that panels and docks leave
// free) in physical pixels, global coordinates with y growing downwards, and its scale factor.
struct Monitor {
  std::int64_t work_x = 0;
  std::int64_t work_y = 0;
  std::int64_t work_width = 0;
  std::int64_t work_height = 0;
  double scale = 1.0;

  bool operator==(const Monitor&) const = default;
};

// How a Spine window is built. Every window the Spine builds is: not resizable, minimizable,
// maximizable or closable; undecorated; transparent window and page background; hidden and
// unfocused when built (the window and its page); always on top; on every workspace; kept out
// of the taskbar and the pager; acting on the first click while inactive; focusable; no initial
// size or position. Only the fields below differ between the rail and the card.
struct WindowSpec {
  std::string label;    // kRailLabel or kCardLabel
  std::string title;    // "Norva Spine" for the rail, "Norva" for the card
  std::string url;      // the embedded interface's default page, "index.html"
  bool shadow = false;  // the card has a window shadow, the rail has none
};

class WindowPort {
 public:
  virtual ~WindowPort() = default;

  // The window with spec.label when it exists, left exactly as it is (nothing is re-applied);
  // otherwise builds it hidden with the settings above. A failed build gives the toolkit's text.
  virtual norva::Result<void> ensure(const WindowSpec& spec) = 0;

  // Whether a window with this label exists now (shown or hidden). Covers `main` too.
  virtual bool exists(std::string_view label) const = 0;

  // Size and position in physical pixels; the position is the window's outer top-left corner
  // in global coordinates. Errors carry the toolkit's text ("window not found" when absent).
  virtual norva::Result<void> set_size(std::string_view label, std::int64_t width,
                                       std::int64_t height) = 0;
  virtual norva::Result<void> set_position(std::string_view label, std::int64_t x,
                                           std::int64_t y) = 0;

  virtual norva::Result<void> show(std::string_view label) = 0;
  virtual norva::Result<void> hide(std::string_view label) = 0;
  virtual norva::Result<void> focus(std::string_view label) = 0;
  virtual norva::Result<void> unminimize(std::string_view label) = 0;
  virtual norva::Result<void> destroy(std::string_view label) = 0;

  // The monitor that the window `label` is on, when it exists and the platform knows one.
  virtual std::optional<Monitor> monitor_of(std::string_view label) const = 0;
  // The primary display, when there is one.
  virtual std::optional<Monitor> primary_monitor() const = 0;

  // Sends a named event to the pages of one window only; failures are ignored.
  virtual void emit_to(std::string_view label, std::string_view event,
                       const norva::Json& payload) = 0;
};

// The port in use. Before one is set, no window exists, every monitor query answers none and
// every operation fails with "no window system".
WindowPort& window_port();
void set_window_port(std::shared_ptr<WindowPort> port);

// --- what the shell calls back into (its window and run events) ----------------------------

// The card lost the focus: records the moment and the bot it showed (the re-open guard), hides
// the card and tells the rail. Call on the event-loop thread, from the focus-out handler.
void on_card_focus_lost();

// Destroys the card, then the rail, each if it exists; errors are ignored. Call when the main
// window is destroyed and when the application exits.
void close_all();

}  // namespace spine

// The headless driver's stand-in for the Spine's windows: it keeps each window's state in
// memory, answers for one screen, and writes every operation it is asked for as a JSON line to
// $NORVA_HEADLESS_WINDOW_LOG (when set), so that end-to-end tests can see what a real shell
// would have done.
//
// $NORVA_HEADLESS_SCREEN gives the screen's work area and scale as "x,y,width,height,scale"
// (default "0,0,1440,900,1"); "none" stands for a machine without a screen.

#include "shell/headless/spine_fake_windows.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "core/json.h"
#include "core/shell_port.h"
#include "spine/window_port.h"

namespace headless {

namespace {

using norva::Json;

// Unset, empty or malformed text gives the default screen; only the exact word "none" gives no
// screen.
std::optional<spine::Monitor> screen_from_env() {
  const char* text = std::getenv("NORVA_HEADLESS_SCREEN");
  if (text == nullptr || *text == '\0') return spine::Monitor{0, 0, 1440, 900, 1.0};
  if (std::string(text) == "none") return std::nullopt;
  long long x = 0, y = 0, w = 0, h = 0;
  double scale = 1.0;
  char tail = 0;
  // The %c catches trailing text: "0,0,800,600,1x" converts six fields and "0,0,800,600" four, and
  // both fall back to the default. Writing !(scale > 0) also turns away NaN, which %lf accepts.
  if (std::sscanf(text, "%lld,%lld,%lld,%lld,%lf%c", &x, &y, &w, &h, &scale, &tail) != 5 ||
      w <= 0 || h <= 0 || !(scale > 0)) {
    return spine::Monitor{0, 0, 1440, 900, 1.0};
  }
  return spine::Monitor{x, y, w, h, scale};
}

// The mutex guards the window map and keeps log lines whole. The screen and the log path are set
// in the constructor and not changed later, so they are read without it.
class FakeWindows final : public spine::WindowPort {
 public:
  FakeWindows() : screen_(screen_from_env()) {
    if (const char* log = std::getenv("NORVA_HEADLESS_WINDOW_LOG");
        log != nullptr && *log != '\0') {
      log_path_ = log;
    }
    // Entered directly, so `main` can be acted on from the start and leaves no "build" line in the
    // log.
    windows_["main"] = Window{true};
  }

  norva::Result<void> ensure(const spine::WindowSpec& spec) override {
    std::lock_guard lock(mutex_);
    // A repeated call logs nothing, so each "build" line stands for a window really added; after a
    // destroy the same label is built and logged again.
    if (windows_.contains(spec.label)) return {};
    windows_[spec.label] = Window{false};
    record(Json{{"label", spec.label},
                {"op", "build"},
                {"shadow", spec.shadow},
                {"title", spec.title},
                {"url", spec.url}});
    return {};
  }

  bool exists(std::string_view label) const override {
    std::lock_guard lock(mutex_);
    return windows_.contains(std::string(label));
  }

  norva::Result<void> set_size(std::string_view label, std::int64_t width,
                               std::int64_t height) override {
    // Logged as received, in physical pixels, with no division by the screen's scale.
    return act(label, Json{{"height", height}, {"op", "size"}, {"width", width}});
  }
  norva::Result<void> set_position(std::string_view label, std::int64_t x,
                                   std::int64_t y) override {
    return act(label, Json{{"op", "position"}, {"x", x}, {"y", y}});
  }
  norva::Result<void> show(std::string_view label) override {
    return act(label, Json{{"op", "show"}});
  }
  norva::Result<void> hide(std::string_view label) override {
    return act(label, Json{{"op", "hide"}});
  }
  norva::Result<void> focus(std::string_view label) override {
    return act(label, Json{{"op", "focus"}});
  }
  norva::Result<void> unminimize(std::string_view label) override {
    return act(label, Json{{"op", "unminimize"}});
  }
  norva::Result<void> destroy(std::string_view label) override {
    auto done = act(label, Json{{"op", "destroy"}});
    // act has released the mutex by now; it is not recursive, so holding it around that call would
    // deadlock. A second destroy finds no window, returns the error and logs nothing.
    if (done) {
      std::lock_guard lock(mutex_);
      windows_.erase(std::string(label));
    }
    return done;
  }

  std::optional<spine::Monitor> monitor_of(std::string_view label) const override {
    if (!exists(label)) return std::nullopt;
    // Every known window is on the one screen; with "none" this is empty even for a known label.
    return screen_;
  }
  std::optional<spine::Monitor> primary_monitor() const override { return screen_; }

  void emit_to(std::string_view label, std::string_view event, const Json& payload) override {
    {
      // The lock ends with this block, before the shell is called, so an emit that led back into
      // this class would not deadlock. The label is not checked and goes only to the log.
      std::lock_guard lock(mutex_);
      record(Json{{"event", event}, {"label", label}, {"op", "emit"}, {"payload", payload}});
    }
    norva::shell().emit(event, payload);
  }

 private:
  struct Window {
    bool shown = false;
  };

  // Common path of the window operations: an unknown label fails before anything is logged,
  // otherwise the label is added to the entry and the entry is recorded.
  norva::Result<void> act(std::string_view label, Json entry) {
    std::lock_guard lock(mutex_);
    auto it = windows_.find(std::string(label));
    if (it == windows_.end()) return norva::error("window not found");
    const std::string op = entry.value("op", "");
    if (op == "show") it->second.shown = true;
    if (op == "hide") it->second.shown = false;
    entry["label"] = label;
    record(std::move(entry));
    return {};
  }

  // Call with the mutex held, or lines from two threads could mix. The file is opened for
  // appending and closed on each call, so a test can read a line as soon as the operation returns.
  // If it cannot be opened, the line is dropped and the operation still succeeds.
  void record(const Json& entry) {
    if (log_path_.empty()) return;
    std::ofstream out(log_path_, std::ios::app);
    out << norva::to_json_text(entry) << '\n';
  }

  // Mutable because the const exists() locks it too.
  mutable std::mutex mutex_;
  std::map<std::string, Window, std::less<>> windows_;
  std::optional<spine::Monitor> screen_;
  std::string log_path_;
};

}  // namespace

// emit_to goes through norva::shell(), so run_ipc_stdio sets the shell before calling this.
void install_spine_fake_windows() { spine::set_window_port(std::make_shared<FakeWindows>()); }

}  // namespace headless

/*
 * Keeps one process-wide WindowPort in a mutex-guarded slot. A shell puts its port there with
 * set_window_port, and commands reach it through window_port. While the slot is empty, the first
 * lookup fills it with a fallback whose operations fail and whose queries find nothing, so callers
 * never have to test for a missing port.
 */
#include "spine/window_port.h"

#include <mutex>

namespace spine {

namespace {

// Stands in until a shell installs its port: a process without a window system.
class NoWindows final : public WindowPort {
 public:
  norva::Result<void> ensure(const WindowSpec&) override { return none(); }
  bool exists(std::string_view) const override { return false; }
  norva::Result<void> set_size(std::string_view, std::int64_t, std::int64_t) override {
    return none();
  }
  norva::Result<void> set_position(std::string_view, std::int64_t, std::int64_t) override {
    return none();
  }
  norva::Result<void> show(std::string_view) override { return none(); }
  norva::Result<void> hide(std::string_view) override { return none(); }
  norva::Result<void> focus(std::string_view) override { return none(); }
  norva::Result<void> unminimize(std::string_view) override { return none(); }
  norva::Result<void> destroy(std::string_view) override { return none(); }
  std::optional<Monitor> monitor_of(std::string_view) const override { return std::nullopt; }
  std::optional<Monitor> primary_monitor() const override { return std::nullopt; }
  void emit_to(std::string_view, std::string_view, const norva::Json&) override {}

 private:
  static norva::Result<void> none() { return norva::error("no window system"); }
};

std::mutex g_port_mutex;
std::shared_ptr<WindowPort> g_port;

}  // namespace

// The lock covers the lookup and the lazy creation, not the calls made later through the returned
// reference.
WindowPort& window_port() {
  std::lock_guard lock(g_port_mutex);
  if (!g_port) g_port = std::make_shared<NoWindows>();
  return *g_port;
}

// Passing null empties the slot, so the next window_port call creates a new fallback.
void set_window_port(std::shared_ptr<WindowPort> port) {
  std::lock_guard lock(g_port_mutex);
  g_port = std::move(port);
}

}  // namespace spine

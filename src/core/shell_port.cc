/*
 * Holds the process's one current shell behind a mutex; while none is set, or after null was set,
 * the next lookup installs one that drops events and reports no windows.
 */
#include "core/shell_port.h"

#include <mutex>

namespace norva {

namespace {

class NoShell final : public ShellPort {
 public:
  void emit(std::string_view, const norva::Json&) override {}
  bool window_exists(std::string_view) const override { return false; }
};

std::mutex g_mutex;
std::shared_ptr<ShellPort> g_shell;

}  // namespace

ShellPort& shell() {
  std::lock_guard lock(g_mutex);
  if (!g_shell) g_shell = std::make_shared<NoShell>();
  return *g_shell;
}

void set_shell(std::shared_ptr<ShellPort> port) {
  std::lock_guard lock(g_mutex);
  g_shell = std::move(port);
}

}  // namespace norva

#pragma once

#include <memory>
#include <string_view>

#include "core/json.h"

namespace norva {

// What the core needs of whichever shell drives it: the desktop windows, or the headless driver's
// fake ones. Calls may come from any thread; a shell hops to its own thread as it needs.
class ShellPort {
 public:
  virtual ~ShellPort() = default;

  // Sends a named event with its payload to every listening page; failures are ignored.
  virtual void emit(std::string_view event, const norva::Json& payload) = 0;

  // Whether the window with this label exists now.
  virtual bool window_exists(std::string_view label) const = 0;
};

// The shell in use. Before one is set, events go nowhere and no window exists.
ShellPort& shell();
void set_shell(std::shared_ptr<ShellPort> port);

}  // namespace norva

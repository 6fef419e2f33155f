#pragma once

#include <string_view>

#include "core/blocking_pool.h"
#include "ipc/command.h"

namespace ipc {

// Matches a call's name exactly and runs it the way its row says: an immediate command before
// `invoke` returns, a task command on the blocking pool. Holds no state between calls.
class Dispatcher {
 public:
  explicit Dispatcher(const Registry& registry = Registry::global(),
                      norva::BlockingPool& pool = norva::BlockingPool::shared())
      : registry_(registry), pool_(pool) {}

  // False for a name that no command has; the call is then left unanswered and the shell
  // answers "Command <name> not found" itself.
  bool invoke(std::string_view name, Payload payload, std::string_view caller,
              Responder respond) const;

  const Registry& registry() const { return registry_; }

 private:
  const Registry& registry_;
  norva::BlockingPool& pool_;
};

// The shell's text for a name that no command has.
std::string not_found_text(std::string_view name);

}  // namespace ipc

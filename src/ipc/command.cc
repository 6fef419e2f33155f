/*
 * Spells the command enums as text and keeps the registered commands, owned in the order they were
 * added and indexed by name.
 */
#include "ipc/command.h"

#include "core/panic.h"

namespace ipc {

std::string_view way_name(Way way) {
  switch (way) {
    case Way::immediate:
      return "immediate";
    case Way::task:
      return "task";
    case Way::task_no_args:
      return "task_no_args";
  }
  // Reached only by a value outside the enum, as each enumerator returns above.
  return "?";
}

std::string_view runner_name(Runner runner) {
  switch (runner) {
    case Runner::none:
      return "none";
    case Runner::off_thread:
      return "off_thread";
    case Runner::off_thread_result:
      return "off_thread_result";
    case Runner::off_thread_typed:
      return "off_thread_typed";
    case Runner::preview_thumb:
      return "preview_thumb";
  }
  return "?";
}

void Registry::add(Command command) {
  if (by_name_.count(command.name)) norva::panic("command registered twice: " + command.name);
  // Each command has its own allocation, so pointers given out by `find` and `all` stay valid when
  // the vector grows.
  commands_.push_back(std::make_unique<Command>(std::move(command)));
  const Command* stored = commands_.back().get();
  // The key is a view into the stored command's name; `command` itself has been moved from by now.
  by_name_.emplace(stored->name, stored);
}

const Command* Registry::find(std::string_view name) const {
  auto it = by_name_.find(name);
  return it == by_name_.end() ? nullptr : it->second;
}

std::vector<const Command*> Registry::all() const {
  std::vector<const Command*> out;
  out.reserve(commands_.size());
  for (const auto& c : commands_) out.push_back(c.get());
  return out;
}

Registry& Registry::global() {
  // Built on first use, so registrations in other source files can run during program start in
  // whatever order.
  static Registry registry;
  return registry;
}

}  // namespace ipc

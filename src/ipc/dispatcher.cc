/*
 * Looks the name up, answers an immediate command on the calling thread, and submits a task
 * command to the pool once its precheck has let it through.
 */
#include "ipc/dispatcher.h"

#include "ipc/runners.h"

namespace ipc {

std::string not_found_text(std::string_view name) {
  return "Command " + std::string(name) + " not found";
}

bool Dispatcher::invoke(std::string_view name, Payload payload, std::string_view /*caller*/,
                        Responder respond) const {
  const Command* command = registry_.find(name);
  if (!command) return false;
  if (command->way == Way::immediate) {
    respond(run_guarded(*command, payload));
    return true;
  }
  // Emptied before the precheck and the capture, so neither sees the caller's payload.
  if (command->way == Way::task_no_args) payload = Payload{};
  if (command->precheck) {
    if (auto refusal = command->precheck(payload)) {
      respond(Reply::reject(std::move(*refusal)));
      return true;
    }
  }
  // The task keeps a bare pointer to the command, so the registry must outlive it.
  pool_.submit([command, payload = std::move(payload), respond = std::move(respond)] {
    respond(run_guarded(*command, payload));
  });
  return true;
}

}  // namespace ipc

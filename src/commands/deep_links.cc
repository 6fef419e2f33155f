// What a deep link left for the interface to take: each is handed over once, then gone.

#include <optional>
#include <string>

#include "core/json.h"
#include "deeplink/deeplink.h"
#include "ipc/command.h"

namespace commands {
namespace {

// Null means that nothing was waiting; an empty text that was waiting still comes back as "".
norva::Json text_or_null(const std::optional<std::string>& value) {
  return value ? norva::Json(*value) : norva::Json(nullptr);
}

// The take happens inside the lambda, when the command is called, so registering it at start-up
// consumes nothing.
const ipc::Registration take_auth_callback_url_command{ipc::immediate(
    "take_auth_callback_url", [] { return text_or_null(deeplink::take_auth_callback_url()); })};

const ipc::Registration take_import_code_command{
    ipc::immediate("take_import_code", [] { return text_or_null(deeplink::take_import_code()); })};

const ipc::Registration take_invite_code_command{
    ipc::immediate("take_invite_code", [] { return text_or_null(deeplink::take_invite_code()); })};

// Both values come from a single take, so a code is never paired with the state of another
// callback.
const ipc::Registration take_openclaw_callback_command{ipc::immediate("take_openclaw_callback", [] {
  auto callback = deeplink::take_openclaw_callback();
  if (!callback) return norva::Json(nullptr);
  return norva::Json{{"code", callback->code}, {"state", callback->state}};
})};

}  // namespace
}  // namespace commands

// OpenClaw, an agent app connected to the brain through a sign-in in the user's browser. Its
// state and the sign-in are the brain server's. The callback link that ends the sign-in is
// caught by the shell (deeplink/) and checked against the pending sign-in's state by the
// interface, which alone holds that state; only then is its code handed to the finish command.

#include <string>
#include <string_view>
#include <utility>

#include "brain/link.h"
#include "commands/frame.h"

namespace commands {
namespace {

constexpr std::string_view kLocalServiceNotRunning =
    "Norva's local service is not running yet. Try again in a moment.";

Json openclaw_offline_state() {
  return Json{
      {"connected", false}, {"detected", false}, {"error", "brain_offline"}, {"installed", false}};
}

// The interface takes a sign-in reply as accepted only by its `ok`: an object the server
// answered is accepted whatever `ok` it carried; any other value passes as it came.
Json accepted(Json reply) {
  if (reply.is_object()) reply["ok"] = true;
  return reply;
}

// The sign-in keeps the call's own error text, which tells the user what to fix.
Json sign_in_call(const brain::Call& call) {
  if (!brain::server_up()) return brain::failure(kLocalServiceNotRunning);
  auto reply = brain::server_call(call);
  if (!reply) return brain::failure(reply.error());
  return accepted(std::move(reply).value());
}

const ipc::Registration openclaw_state_command{forwarder({
    .name = "openclaw_state",
    .down = openclaw_offline_state(),
})};

const ipc::Registration openclaw_set_command{forwarder({
    .name = "openclaw_set",
    .args = {flag("connected")},
    .down = openclaw_offline_state(),
})};

// Bodies of their own rather than rows: a successful reply is changed on its way.
const ipc::Registration openclaw_windows_connect_start_command{
    ipc::task("openclaw_windows_connect_start", ipc::Runner::off_thread,
              [] { return sign_in_call({"openclaw_windows_connect_start"}); })};

const ipc::Registration openclaw_windows_connect_finish_command{ipc::task(
    "openclaw_windows_connect_finish", ipc::Runner::off_thread, {"code"}, [](std::string code) {
      return sign_in_call({"openclaw_windows_connect_finish", Json{{"code", std::move(code)}}});
    })};

}  // namespace
}  // namespace commands

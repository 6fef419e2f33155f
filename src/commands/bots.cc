#include "commands/bots.h"

#include "brain/link.h"
#include "ipc/command.h"
#include "tovak/ops.h"

namespace commands {

using norva::Json;

// No up-check first: a server that is down fails the call at once with the link's own text, which
// the bots screens show as they stand.
Json bots_call(const std::string& route, const std::optional<Json>& args) {
  if (!tovak::is_bots_route(route)) return brain::failure(tovak::kNotABotsRoute);
  auto reply =
      brain::server_call({route, args ? *args : Json::object(), tovak::bots_route_timeout(route)});
  if (!reply) return brain::failure(reply.error());
  return Json{{"data", std::move(reply).value()}, {"ok", true}};
}

namespace {
const ipc::Registration bots_call_command{
    ipc::task("bots_call", ipc::Runner::off_thread, {"route", "args"},
              [](std::string route, std::optional<Json> args) { return bots_call(route, args); })};
}  // namespace

}  // namespace commands

// The AI apps on this machine that speak MCP, connected to Norva's local MCP server or not.
// Finding them, editing their configuration and probing the server are the brain server's work;
// the core forwards and keeps nothing, and while the server cannot answer it says so in the
// shape each screen reads.

#include <string>

#include "brain/link.h"
#include "commands/claude_mode_config.h"
#include "commands/frame.h"

namespace commands {
namespace {

Json ai_apps_offline_state() {
  return Json{{"apps", Json::array()},
              {"error", "brain_offline"},
              {"serverName", std::string(kMcpServerName)},
              {"totals", {{"actionable", 0}, {"connected", 0}, {"installed", 0}, {"total", 0}}}};
}

// Names the app the change was about, exactly as it was asked for, so the interface can tell
// which row failed.
Json ai_app_offline_change(const std::string& app_id) {
  return Json{{"changedAppId", app_id}, {"error", "brain_offline"}, {"ok", false}};
}

const ipc::Registration ai_apps_state_command{forwarder({
    .name = "ai_apps_state",
    .down = ai_apps_offline_state(),
})};

// A body of its own rather than a row: its reply while the server cannot answer is made from
// its argument.
const ipc::Registration ai_app_set_command{ipc::task(
    "ai_app_set", ipc::Runner::off_thread, {"appId", "connected"},
    [](std::string app_id, bool connected) {
      return brain::forward_or({"ai_app_set", Json{{"appId", app_id}, {"connected", connected}}},
                               ai_app_offline_change(app_id));
    })};

const ipc::Registration ai_app_probe_command{forwarder({
    .name = "ai_app_probe",
    .down = offline_refusal(),
})};

}  // namespace
}  // namespace commands

// The AI apps on this machine that speak MCP, connected to Norva's local MCP server or not.
// Finding them, editing their configuration and probing the server are the brain server's work;
// the core forwards and keeps nothing, and while the server cannot answer it says so in the
// shape each screen reads.

#include <string>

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

const ipc::Registration ai_app_set_command{forwarder({
    .name = "ai_app_set",
    .args = {text("appId"), flag("connected")},
    .down =
        [](const Args& args) {
          return ai_app_offline_change(args.value_or_default("appId").get<std::string>());
        },
})};

const ipc::Registration ai_app_probe_command{forwarder({
    .name = "ai_app_probe",
    .down = offline_refusal(),
})};

}  // namespace
}  // namespace commands

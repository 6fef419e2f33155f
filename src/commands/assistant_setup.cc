// The user's AI assistant setup: Claude Code and Claude Desktop configuration carried between
// machines as a zip, the Claude mode inventory and its actions, and the bridge that copies Claude
// skills into Codex. Reading and writing the assistants' files is the brain server's work; the
// core forwards the arguments unchecked and keeps nothing.
//
// The transfer and Claude mode commands keep a failed call's text, and their replies while the
// server is down carry `unavailable` instead, so the interface can tell the two apart. The
// bridge commands give one fixed reply for both.

#include <optional>
#include <string>
#include <string_view>

#include "brain/link.h"
#include "commands/frame.h"

namespace commands {
namespace {

Json export_unavailable() {
  return Json{{"error", "Norva brain is unavailable"}, {"ok", false}, {"unavailable", true}};
}

Json offline_server_list() { return Json{{"servers", Json::array()}, {"unavailable", true}}; }

Json offline_claude_inventory() {
  return Json{{"artifactList", Json::array()},
              {"artifacts", {{"broken", 0}, {"byType", Json::object()}, {"total", 0}}},
              {"enabled", false},
              {"findings", Json::array()},
              {"unavailable", true}};
}

Json offline_bridge_inventory() {
  Json inventory = offline_claude_inventory();
  inventory["artifacts"]["bySyncClass"] = Json::object();
  return inventory;
}

Json bridge_unavailable(bool dry_run) {
  return Json{{"dryRun", dry_run},
              {"error", "The local bridge service is unavailable."},
              {"ok", false},
              {"unavailable", true}};
}

const ipc::Registration claude_export_command{forwarder({
    .name = "claude_export",
    .args = {json_value("selection"), json_value("includeMcp"), text("destZip")},
    .down = export_unavailable(),
    .failed = keep_error,
})};

const ipc::Registration claude_import_preview_command{forwarder({
    .name = "claude_import_preview",
    .args = {text("zipPath")},
    .down = unavailable_refusal(),
    .failed = keep_error,
})};

const ipc::Registration claude_import_apply_command{forwarder({
    .name = "claude_import_apply",
    .args = {text("zipPath"), json_value("decisions")},
    .down = unavailable_refusal(),
    .failed = keep_error,
})};

const ipc::Registration claude_import_undo_command{forwarder({
    .name = "claude_import_undo",
    .args = {text("backupDir")},
    .down = unavailable_refusal(),
    .failed = keep_error,
})};

const ipc::Registration claude_mcp_list_command{forwarder({
    .name = "claude_mcp_list",
    .down = offline_server_list(),
    .failed = keep_error,
})};

const ipc::Registration claudemode_inventory_command{forwarder({
    .name = "claudemode_inventory",
    .args = {optional_flag("force", false)},
    .down = offline_claude_inventory(),
    .failed = keep_error,
})};

struct ClaudeModeAction {
  std::string_view op;
  std::string_view operation;
  std::optional<bool> enabled;
};

// Matched byte for byte: the interface's names, never a user's text.
constexpr ClaudeModeAction kClaudeModeActions[] = {
    {"pin", "claudemode_pin", std::nullopt},
    {"drift", "claudemode_drift_diff", std::nullopt},
    {"dismiss", "claudemode_dismiss", std::nullopt},
    {"shadowDiff", "claudemode_shadow_diff", std::nullopt},
    {"pluginOn", "claudemode_plugin_set", true},
    {"pluginOff", "claudemode_plugin_set", false},
};

const ClaudeModeAction* claude_mode_action_named(std::string_view op) {
  for (const auto& action : kClaudeModeActions) {
    if (action.op == op) return &action;
  }
  return nullptr;
}

Json run_claude_mode_action(const std::string& op, std::string key,
                            std::optional<std::string> name) {
  if (!brain::server_up()) return Json{{"unavailable", true}};
  const ClaudeModeAction* action = claude_mode_action_named(op);
  if (!action) return Json{{"error", "unknown claudemode op"}, {"unavailable", true}};
  Json body{{"key", std::move(key)}};
  if (action->enabled) body["enabled"] = *action->enabled;
  if (name) body["name"] = std::move(*name);
  auto reply = brain::server_call({action->operation, std::move(body)});
  if (!reply) return brain::failure(reply.error());
  return std::move(reply).value();
}

// A body of its own: the operation is picked from `op`.
const ipc::Registration claudemode_action_command{
    ipc::task("claudemode_action", ipc::Runner::off_thread, {"op", "key", "name"},
              [](std::string op, std::string key, std::optional<std::string> name) {
                return run_claude_mode_action(op, std::move(key), std::move(name));
              })};

const ipc::Registration openaimode_inventory_command{forwarder({
    .name = "openaimode_inventory",
    .args = {optional_flag("force", false)},
    .down = offline_bridge_inventory(),
    .failed = same_as_down,
})};

// The reply while the bridge cannot answer echoes `dryRun`, which is true unless it was given.
const ipc::Registration openaimode_apply_bridge_command{forwarder({
    .name = "openaimode_apply_bridge",
    .args = {json_value("operation"), optional_flag("dryRun", true)},
    .down =
        [](const Args& args) {
          return bridge_unavailable(args.value_or_default("dryRun").get<bool>());
        },
})};

}  // namespace
}  // namespace commands

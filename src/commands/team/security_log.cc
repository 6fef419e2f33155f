// The Security log and the keys of outside agents. The brain server keeps both; the core only
// forwards. Every command asks whether the server is up first and drops the text of a failed
// call, so the interface words such failures itself.
//
// A newly issued or rotated key's value travels in the reply and nowhere else: these rows neither
// keep nor log anything.

#include "commands/frame.h"

namespace commands {
namespace {

// The filter goes out as the whole body, whatever JSON it is: checking it is the log keeper's
// business, and a list or a text reaches it as the interface sent it.
Json filter_body(const Args& args) {
  const Json* filter = args.find("filter");
  return filter ? *filter : Json::object();
}

const ipc::Registration audit_list_command{forwarder({
    .name = "audit_list",
    .args = {optional_json_value("filter")},
    .down = Json{{"events", Json::array()}, {"total", 0}, {"unavailable", true}},
    .body = filter_body,
})};

const ipc::Registration audit_stats_command{forwarder({
    .name = "audit_stats",
    .down = Json{{"byCategory", Json::object()},
                 {"bySeverity", Json::object()},
                 {"total", 0},
                 {"unavailable", true}},
})};

// An export of a long log may take a while to build: its operation waits longer than a list.
const ipc::Registration audit_export_command{forwarder({
    .name = "audit_export",
    .args = {optional_json_value("filter")},
    .down = unavailable_refusal(),
    .body = filter_body,
})};

const ipc::Registration team_audit_sync_command{forwarder({
    .name = "team_audit_sync",
    .down = unavailable_refusal(),
})};

// The list's screen reads `keys` alone, so its fixed reply carries no `ok`.
const ipc::Registration agent_keys_list_command{forwarder({
    .name = "agent_keys_list",
    .down = Json{{"keys", Json::array()}, {"unavailable", true}},
})};

// Both labels are always sent, null when not given: naming the key is the server's call.
const ipc::Registration agent_key_issue_command{forwarder({
    .name = "agent_key_issue",
    .args = {optional_text("name"), optional_text("client")},
    .down = unavailable_refusal(),
})};

const ipc::Registration agent_key_rotate_command{forwarder({
    .name = "agent_key_rotate",
    .args = {text("id")},
    .down = unavailable_refusal(),
})};

const ipc::Registration agent_key_revoke_command{forwarder({
    .name = "agent_key_revoke",
    .args = {text("id")},
    .down = unavailable_refusal(),
})};

}  // namespace
}  // namespace commands

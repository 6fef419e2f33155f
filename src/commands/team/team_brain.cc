// The team brain: what the user's setup could share with a team, what it shares, and which
// entities are shared with which teams. The selections pass through as the interface made them;
// a failed call answers {"error": <its text>, "ok": false}.

#include "commands/frame.h"

namespace commands {
namespace {

const ipc::Registration team_brain_summary_command{forwarder({
    .name = "team_brain_summary",
    .shape = Shape::unguarded,
})};

const ipc::Registration team_brain_buckets_command{forwarder({
    .name = "team_brain_buckets",
    .shape = Shape::unguarded,
})};

const ipc::Registration team_entity_candidates_command{forwarder({
    .name = "team_entity_candidates",
    .shape = Shape::unguarded,
})};

// `force` asks the server for a fresh list rather than the one it has.
const ipc::Registration team_skill_candidates_command{forwarder({
    .name = "team_skill_candidates",
    .args = {optional_flag("force", false)},
    .shape = Shape::unguarded,
})};

const ipc::Registration entity_team_shares_command{forwarder({
    .name = "entity_team_shares",
    .shape = Shape::unguarded,
})};

// Sharing is what a request means unless it says `shared: false`.
const ipc::Registration entity_team_share_set_command{forwarder({
    .name = "entity_team_share_set",
    .args = {optional_text("teamId"), json_value("entityIds"), optional_flag("shared", true)},
    .shape = Shape::unguarded,
})};

// The whole shared set after a change, never a difference; `entityChanges` says which entities
// the change added or removed.
const ipc::Registration team_brain_share_command{forwarder({
    .name = "team_brain_share",
    .args = {json_value("selection"), optional_text("name"), optional_text("note"),
             optional_text("teamId"), optional_json_value("entityChanges")},
    .shape = Shape::unguarded,
})};

const ipc::Registration team_brain_status_command{forwarder({
    .name = "team_brain_status",
    .args = {optional_text("teamId")},
    .shape = Shape::unguarded,
})};

}  // namespace
}  // namespace commands

// The signed-in user's teams and their members. The brain server does the work on the team
// service and answers for it; the core checks only the argument types (roles are the service's
// business) and, when the call fails, passes its text on: {"error": <text>, "ok": false}.

#include "commands/frame.h"

namespace commands {
namespace {

const ipc::Registration teams_list_command{forwarder({
    .name = "teams_list",
    .shape = Shape::unguarded,
})};

const ipc::Registration team_create_command{forwarder({
    .name = "team_create",
    .args = {text("name")},
    .shape = Shape::unguarded,
})};

const ipc::Registration team_rename_command{forwarder({
    .name = "team_rename",
    .args = {text("teamId"), text("name")},
    .shape = Shape::unguarded,
})};

const ipc::Registration team_delete_command{forwarder({
    .name = "team_delete",
    .args = {text("teamId")},
    .shape = Shape::unguarded,
})};

const ipc::Registration team_leave_command{forwarder({
    .name = "team_leave",
    .args = {text("teamId")},
    .shape = Shape::unguarded,
})};

// A null team leaves the choice of team to the server, here and in the join-link rows.
const ipc::Registration team_set_active_command{forwarder({
    .name = "team_set_active",
    .args = {optional_text("teamId")},
    .shape = Shape::unguarded,
})};

const ipc::Registration team_sync_mode_set_command{forwarder({
    .name = "team_sync_mode_set",
    .args = {text("teamId"), text("syncMode")},
    .shape = Shape::unguarded,
})};

// Promoting makes the member an admin; the body names no role.
const ipc::Registration team_member_promote_command{forwarder({
    .name = "team_member_promote",
    .args = {text("teamId"), text("membershipId")},
    .shape = Shape::unguarded,
})};

const ipc::Registration team_member_remove_command{forwarder({
    .name = "team_member_remove",
    .args = {text("teamId"), text("membershipId")},
    .shape = Shape::unguarded,
})};

const ipc::Registration team_join_info_command{forwarder({
    .name = "team_join_info",
    .args = {optional_text("teamId")},
    .shape = Shape::unguarded,
})};

const ipc::Registration team_join_rotate_command{forwarder({
    .name = "team_join_rotate",
    .args = {optional_text("teamId")},
    .shape = Shape::unguarded,
})};

}  // namespace
}  // namespace commands

// Invitations into teams: a team's pending invites, inviting an address, the invites addressed to
// the user, and joining by an invite code. A code reaches these commands only as their argument:
// the code kept from the last invite link is the interface's to take, not theirs to read or clear.
// A failed call answers {"error": <its text>, "ok": false}.

#include "commands/frame.h"

namespace commands {
namespace {

const ipc::Registration team_invites_list_command{forwarder({
    .name = "team_invites_list",
    .args = {text("teamId")},
    .shape = Shape::unguarded,
})};

const ipc::Registration team_invite_cancel_command{forwarder({
    .name = "team_invite_cancel",
    .args = {text("teamId"), text("inviteId")},
    .shape = Shape::unguarded,
})};

const ipc::Registration invite_create_command{forwarder({
    .name = "invite_create",
    .args = {optional_text("email"), optional_text("role"), optional_text("teamId")},
    .shape = Shape::unguarded,
})};

// A code may be a whole pasted link; the server reads it.
const ipc::Registration invite_preview_command{forwarder({
    .name = "invite_preview",
    .args = {text("code")},
    .shape = Shape::unguarded,
})};

const ipc::Registration invite_accept_command{forwarder({
    .name = "invite_accept",
    .args = {text("code")},
    .shape = Shape::unguarded,
})};

const ipc::Registration invite_accept_by_id_command{forwarder({
    .name = "invite_accept_by_id",
    .args = {text("inviteId")},
    .shape = Shape::unguarded,
})};

const ipc::Registration invite_reject_command{forwarder({
    .name = "invite_reject",
    .args = {text("inviteId")},
    .shape = Shape::unguarded,
})};

const ipc::Registration invites_list_command{forwarder({
    .name = "invites_list",
    .shape = Shape::unguarded,
})};

}  // namespace
}  // namespace commands

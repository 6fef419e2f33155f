// What teammates shared, added to this machine or taken off it again (configuration pushes), the
// team's roster, public share links and import codes. The import code arrives only as the
// argument: the code kept from the last import link is the interface's to take. A failed call
// answers {"error": <its text>, "ok": false}.

#include "commands/frame.h"

namespace commands {
namespace {

const ipc::Registration config_team_roster_command{forwarder({
    .name = "config_team_roster",
    .args = {optional_text("teamId")},
    .shape = Shape::unguarded,
})};

const ipc::Registration config_pushes_list_command{forwarder({
    .name = "config_pushes_list",
    .args = {optional_text("teamId")},
    .shape = Shape::unguarded,
})};

const ipc::Registration config_push_sync_command{forwarder({
    .name = "config_push_sync",
    .args = {text("pushId"), optional_text("teamId")},
    .shape = Shape::unguarded,
})};

const ipc::Registration config_push_delete_command{forwarder({
    .name = "config_push_delete",
    .args = {text("pushId"), optional_text("teamId")},
    .shape = Shape::unguarded,
})};

const ipc::Registration config_item_sync_command{forwarder({
    .name = "config_item_sync",
    .args = {text("pushId"), text("itemKey"), optional_text("teamId")},
    .shape = Shape::unguarded,
})};

const ipc::Registration config_item_unsync_command{forwarder({
    .name = "config_item_unsync",
    .args = {text("pushId"), text("itemKey"), optional_text("teamId")},
    .shape = Shape::unguarded,
})};

const ipc::Registration config_import_code_command{forwarder({
    .name = "config_import_code",
    .args = {text("importCode")},
    .shape = Shape::unguarded,
})};

// No default title: a link without a name is the server's to label.
const ipc::Registration share_link_create_command{forwarder({
    .name = "share_link_create",
    .args = {json_value("selection"), optional_text("name"), optional_text("description")},
    .shape = Shape::unguarded,
})};

}  // namespace
}  // namespace commands

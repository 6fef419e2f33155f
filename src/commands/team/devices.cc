// The first-run onboarding stage, the interface's reports of events and sources, and the question
// of whether this computer shares one set of memories with the user's other computers. Every
// value goes to the brain server as the interface gave it (null included: each key is required,
// but its value is not checked). Every command asks whether the server is up first and drops the
// text of a failed call.

#include "commands/frame.h"

namespace commands {
namespace {

const ipc::Registration onboarding_stage_set_command{forwarder({
    .name = "onboarding_stage_set",
    .args = {json_value("stage")},
    .down = unavailable_refusal(),
})};

const ipc::Registration client_event_report_command{forwarder({
    .name = "client_event_report",
    .args = {json_value("event"), json_value("stage"), json_value("props")},
    .down = unavailable_refusal(),
})};

const ipc::Registration client_sources_report_command{forwarder({
    .name = "client_sources_report",
    .args = {json_value("sources")},
    .down = unavailable_refusal(),
})};

// Without the server there is nothing to ask about, so the question stays closed.
const ipc::Registration multidevice_status_command{forwarder({
    .name = "multidevice_status",
    .down = Json{{"ok", false}, {"shouldPrompt", false}, {"unavailable", true}},
})};

// "unified" may bring down the memories already shared, hence the longer wait of its operation.
const ipc::Registration multidevice_choose_command{forwarder({
    .name = "multidevice_choose",
    .args = {json_value("choice")},
    .down = unavailable_refusal(),
})};

const ipc::Registration multidevice_reset_command{forwarder({
    .name = "multidevice_reset",
    .down = unavailable_refusal(),
})};

}  // namespace
}  // namespace commands

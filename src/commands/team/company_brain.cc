// Company brains: memories one user publishes as a versioned collection and others subscribe to
// by its URL. The brain server does all of it (the archive at `destZip` is its to write, the URL
// its to fetch) and keeps every subscription; the core checks no URL or path here. Every command
// asks whether the server is up first and drops a failed call's text, answering the same reply
// either way, with the empty list where the command answers one.

#include "commands/frame.h"

namespace commands {
namespace {

Json unavailable_with(const char* list) {
  Json reply = unavailable_refusal();
  reply[list] = Json::array();
  return reply;
}

const ipc::Registration company_brain_publishable_memories_command{forwarder({
    .name = "company_brain_publishable_memories",
    .args = {optional_text("q", "")},
    .down = unavailable_with("memories"),
})};

// `memories`, `selection` and `includeMcp` must be there but are the server's to read: null, a
// flag or a list all go on as given. A version that is left out is the first one.
const ipc::Registration company_brain_publish_command{forwarder({
    .name = "company_brain_publish",
    .args = {text("name"), optional_text("description", ""), json_value("memories"),
             json_value("selection"), json_value("includeMcp"), optional_integer("version", 1),
             text("destZip")},
    .down = Json{{"error", "Norva brain is unavailable"}, {"ok", false}, {"unavailable", true}},
})};

const ipc::Registration company_brain_preview_command{forwarder({
    .name = "company_brain_preview",
    .args = {text("url")},
    .down = unavailable_refusal(),
})};

const ipc::Registration company_brain_subscribe_command{forwarder({
    .name = "company_brain_subscribe",
    .args = {text("url"), json_value("decisions")},
    .down = unavailable_refusal(),
})};

const ipc::Registration company_brain_list_command{forwarder({
    .name = "company_brain_list",
    .down = unavailable_with("subscriptions"),
})};

const ipc::Registration company_brain_check_updates_command{forwarder({
    .name = "company_brain_check_updates",
    .args = {optional_text("url", "")},
    .down = unavailable_with("updates"),
})};

// Leaving a company brain takes back the setup it brought unless the caller says to keep it.
const ipc::Registration company_brain_unsubscribe_command{forwarder({
    .name = "company_brain_unsubscribe",
    .args = {text("url"), optional_flag("rollbackSetup", true)},
    .down = unavailable_refusal(),
})};

const ipc::Registration company_brain_memories_command{forwarder({
    .name = "company_brain_memories",
    .args = {optional_text("url", "")},
    .down = unavailable_with("memories"),
})};

}  // namespace
}  // namespace commands

// The user's public LinkedIn profile, read by the brain server: the link's status, the username,
// the import cadence, imports now, and the user profile built from it. The core keeps no LinkedIn
// state. Building the profile has a fallback of its own: the profile as it stands, so that the
// interface keeps showing something while it says the server was not there.

#include "brain/views.h"
#include "commands/frame.h"

namespace commands {
namespace {

Json linkedin_offline_status() {
  return Json{{"connected", false},  {"lastSyncAt", nullptr}, {"memoryCount", 0},
              {"processedCount", 0}, {"ready", false},        {"stats", Json::object()},
              {"username", nullptr}};
}

// Asks for the profile again: while the server still counts as up (its first call having
// failed) this is a second call, so the worker may be held for two calls' time.
Json profile_fallback() {
  return Json{{"error", "tovak_down"}, {"ok", false}, {"profile", brain::user_profile_get()}};
}

const ipc::Registration linkedin_status_command{forwarder({
    .name = "linkedin_status",
    .down = linkedin_offline_status(),
})};

const ipc::Registration linkedin_connect_command{forwarder({
    .name = "linkedin_connect",
    .args = {optional_text("username")},
    .down = offline_refusal(),
})};

const ipc::Registration linkedin_disconnect_command{forwarder({
    .name = "linkedin_disconnect",
    .down = disconnect_acknowledged(),
})};

// Null: no automatic import.
const ipc::Registration linkedin_set_cadence_command{forwarder({
    .name = "linkedin_set_cadence",
    .args = {optional_integer("days")},
    .down = offline_refusal(),
})};

const ipc::Registration linkedin_import_now_command{forwarder({
    .name = "linkedin_import_now",
    .args = {optional_text("mode", "commit"), optional_integer("limit")},
    .down = offline_refusal(),
})};

const ipc::Registration linkedin_sync_command{forwarder({
    .name = "linkedin_sync",
    .args = {optional_text("mode", "commit"), optional_integer("limit")},
    .down = offline_refusal(),
})};

// `username` is any JSON value, null included, and passes through whatever its type.
const ipc::Registration user_profile_build_from_linkedin_command{forwarder({
    .name = "user_profile_build_from_linkedin",
    .args = {json_value("username")},
    .down = [] { return profile_fallback(); },
})};

}  // namespace
}  // namespace commands

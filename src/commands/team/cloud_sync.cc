// Cloud sync: where the memory store lives, "cloud" or "local", and a sync run at once. The brain
// server does the syncing. These rows call at once without asking whether the server is up, and a
// failed call answers a status-shaped object of the command's own that keeps the call's text, so
// the sync screen can show why; `unavailable` marks it as not the server's answer.

#include <string>

#include "commands/frame.h"

namespace commands {
namespace {

Json status_failure(const std::string& error) {
  return Json{{"authed", false},    {"baseUrl", nullptr},    {"cloudCounts", nullptr},
              {"lastError", error}, {"lastSyncAt", nullptr}, {"localCounts", nullptr},
              {"mode", "cloud"},    {"syncEnabled", false},  {"unavailable", true}};
}

// The mode of a failed switch is "cloud" whatever was asked: the interface reads a failure by
// `ok`, and the switch did not happen.
Json mode_failure(const std::string& error) {
  return Json{{"error", error}, {"mode", "cloud"}, {"ok", false}, {"unavailable", true}};
}

Json sync_failure(const std::string& error) {
  return Json{{"error", error}, {"ok", false}, {"result", nullptr}, {"unavailable", true}};
}

const ipc::Registration cloud_sync_status_command{forwarder({
    .name = "cloud_sync_status",
    .shape = Shape::unguarded,
    .failed = FailureReply(status_failure),
    .op = "cloud/status",
})};

// The mode is not checked against the two the interface knows: the server decides.
const ipc::Registration cloud_sync_mode_command{forwarder({
    .name = "cloud_sync_mode",
    .args = {optional_text("mode")},
    .shape = Shape::unguarded,
    .failed = FailureReply(mode_failure),
    .op = "cloud/mode",
})};

// The interface takes the answer as the end of the sync, so the call waits for the whole run.
const ipc::Registration cloud_sync_now_command{forwarder({
    .name = "cloud_sync_now",
    .shape = Shape::unguarded,
    .failed = FailureReply(sync_failure),
    .op = "cloud/sync",
})};

}  // namespace
}  // namespace commands

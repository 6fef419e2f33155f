// Brevix, the transcript app that keeps the user's voice notes on this device, read by the brain
// server. The same contract as Notion's commands with notes in place of pages; the core keeps no
// Brevix state and a transcripts path goes to the server untested and unchanged.

#include "commands/frame.h"

namespace commands {
namespace {

Json brevix_offline_status() {
  return Json{{"available", false}, {"connected", false},  {"lastSyncAt", nullptr},
              {"noteCount", 0},     {"processedCount", 0}, {"stats", Json::object()}};
}

Json brevix_offline_detection() { return Json{{"found", false}, {"noteCount", 0}}; }

const ipc::Registration brevix_status_command{forwarder({
    .name = "brevix_status",
    .down = brevix_offline_status(),
})};

const ipc::Registration brevix_detect_command{forwarder({
    .name = "brevix_detect",
    .down = brevix_offline_detection(),
})};

const ipc::Registration brevix_connect_command{forwarder({
    .name = "brevix_connect",
    .args = {optional_text("transcriptsPath")},
    .down = offline_refusal(),
})};

const ipc::Registration brevix_disconnect_command{forwarder({
    .name = "brevix_disconnect",
    .down = disconnect_acknowledged(),
})};

const ipc::Registration brevix_sync_command{forwarder({
    .name = "brevix_sync",
    .args = {optional_text("mode", "commit"), optional_integer("limit"),
             optional_flag("reextract", false)},
    .down = offline_refusal(),
})};

}  // namespace
}  // namespace commands

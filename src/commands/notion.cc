// Notion's local copy of the user's pages, read by the brain server. The core keeps no Notion
// state and opens no Notion file: a database path goes to the server untested and unchanged.

#include "commands/frame.h"

namespace commands {
namespace {

Json notion_offline_status() {
  return Json{{"available", false}, {"connected", false},  {"lastSyncAt", nullptr},
              {"pageCount", 0},     {"processedCount", 0}, {"stats", Json::object()}};
}

Json notion_offline_detection() { return Json{{"found", false}, {"pageCount", 0}}; }

const ipc::Registration notion_status_command{forwarder({
    .name = "notion_status",
    .down = notion_offline_status(),
})};

const ipc::Registration notion_detect_command{forwarder({
    .name = "notion_detect",
    .down = notion_offline_detection(),
})};

const ipc::Registration notion_connect_command{forwarder({
    .name = "notion_connect",
    .args = {optional_text("dbPath")},
    .down = offline_refusal(),
})};

const ipc::Registration notion_disconnect_command{forwarder({
    .name = "notion_disconnect",
    .down = disconnect_acknowledged(),
})};

const ipc::Registration notion_sync_command{forwarder({
    .name = "notion_sync",
    .args = {optional_text("mode", "commit"), optional_integer("limit"),
             optional_flag("reextract", false)},
    .down = offline_refusal(),
})};

}  // namespace
}  // namespace commands

// Company and product web sites read by the brain server: adding a site with what it is to the
// user, reading it, and the catalogue of sites added. The core keeps no website state and reads
// no page; every command forwards, and only a disconnect reports success without the server,
// after which the interface reads the status again and sees what is true.

#include "commands/frame.h"

namespace commands {
namespace {

Json website_offline_status() {
  return Json{{"connected", false},
              {"lastScanAt", nullptr},
              {"memoryCount", 0},
              {"pageCount", 0},
              {"relationOptions", Json::array()},
              {"siteCount", 0},
              {"sites", Json::array()},
              {"stats", Json::object()},
              {"url", nullptr}};
}

Json website_offline_detection() {
  return Json{{"found", false}, {"siteCount", 0}, {"url", nullptr}};
}

Json website_offline_list() {
  return Json{{"error", "brain_offline"}, {"ok", false}, {"sites", Json::array()}};
}

const ipc::Registration website_connect_command{forwarder({
    .name = "website_connect",
    .args = {optional_text("url"), optional_text("relationKind"), optional_text("relationDetail"),
             optional_text("parentSiteId")},
    .down = offline_refusal(),
})};

// The onboarding step sends the relation sentence under `relation`, and may send no address at
// all when the user only says what the site would be.
const ipc::Registration website_onboard_command{forwarder({
    .name = "website_onboard",
    .args = {optional_text("url"), optional_text("relation"), optional_text("relationKind")},
    .down = offline_refusal(),
})};

const ipc::Registration website_scan_command{forwarder({
    .name = "website_scan",
    .args = {optional_text("mode", "commit"), optional_integer("maxPages"), optional_text("siteId"),
             optional_flag("forceFull", false)},
    .down = offline_refusal(),
})};

const ipc::Registration website_status_command{forwarder({
    .name = "website_status",
    .down = website_offline_status(),
})};

const ipc::Registration website_detect_command{forwarder({
    .name = "website_detect",
    .down = website_offline_detection(),
})};

const ipc::Registration website_list_sites_command{forwarder({
    .name = "website_list_sites",
    .down = website_offline_list(),
})};

// Always all four keys: a field the interface leaves out reaches the server as null, the same as
// one it clears.
const ipc::Registration website_update_site_command{forwarder({
    .name = "website_update_site",
    .args = {optional_text("siteId"), optional_text("relationKind"),
             optional_text("relationDetail"), optional_text("parentSiteId")},
    .down = offline_refusal(),
})};

const ipc::Registration website_change_relation_command{forwarder({
    .name = "website_change_relation",
    .args = {optional_text("siteId"), optional_text("relationKind")},
    .down = offline_refusal(),
})};

const ipc::Registration website_remove_site_command{forwarder({
    .name = "website_remove_site",
    .args = {optional_text("siteId"), optional_flag("deleteMemories", false)},
    .down = offline_refusal(),
})};

const ipc::Registration website_disconnect_command{forwarder({
    .name = "website_disconnect",
    .args = {optional_text("siteId")},
    .down = disconnect_acknowledged(),
})};

const ipc::Registration website_set_auto_command{forwarder({
    .name = "website_set_auto",
    .args = {optional_flag("on", true)},
    .down = offline_refusal(),
})};

const ipc::Registration website_set_cadence_command{forwarder({
    .name = "website_set_cadence",
    .args = {optional_integer("days", 30)},
    .down = offline_refusal(),
})};

}  // namespace
}  // namespace commands

// Gmail through the brain server, by forwarding or by mailbox access with an app password. The
// core keeps no Gmail state. The app password is an argument of one call: it goes into that
// call's request body and nowhere else (no log, no reply, no file), and not at all while the
// server is down.

#include "commands/frame.h"

namespace commands {
namespace {

Json gmail_offline_status() {
  return Json{{"address", nullptr},        {"confirmation", nullptr}, {"connected", false},
              {"forwardingActive", false}, {"lastSyncAt", nullptr},   {"memoryCount", 0},
              {"processedCount", 0},       {"stats", Json::object()}};
}

Json mailbox_offline_status() {
  return Json{{"connected", false}, {"email", nullptr},       {"lastSyncAt", nullptr},
              {"memoryCount", 0},   {"mode", "imap"},         {"processedCount", 0},
              {"queued", 0},        {"stats", Json::object()}};
}

const ipc::Registration gmail_status_command{forwarder({
    .name = "gmail_status",
    .args = {optional_flag("remote", false)},
    .down = gmail_offline_status(),
})};

const ipc::Registration gmail_connect_command{forwarder({
    .name = "gmail_connect",
    .down = offline_refusal(),
})};

const ipc::Registration gmail_disconnect_command{forwarder({
    .name = "gmail_disconnect",
    .args = {optional_flag("deleteMemories", false)},
    .down = offline_refusal(),
})};

const ipc::Registration gmail_check_now_command{forwarder({
    .name = "gmail_check_now",
    .down = offline_refusal(),
})};

const ipc::Registration gmail_imap_status_command{forwarder({
    .name = "gmail_imap_status",
    .down = mailbox_offline_status(),
})};

const ipc::Registration gmail_imap_connect_command{forwarder({
    .name = "gmail_imap_connect",
    .args = {text("email"), text("appPassword")},
    .down = offline_refusal(),
})};

const ipc::Registration gmail_imap_disconnect_command{forwarder({
    .name = "gmail_imap_disconnect",
    .args = {optional_flag("deleteMemories", false)},
    .down = offline_refusal(),
})};

const ipc::Registration gmail_imap_check_now_command{forwarder({
    .name = "gmail_imap_check_now",
    .down = offline_refusal(),
})};

}  // namespace
}  // namespace commands

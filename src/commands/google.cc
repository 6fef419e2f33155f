// The Google sign-in that lets the brain server read Docs, Sheets and Slides. The sign-in is the
// server's from end to end: it takes the client values from its own environment, so these
// commands pass no credentials, and its state comes back inside the Drive status.

#include "commands/frame.h"

namespace commands {
namespace {

const ipc::Registration gdrive_google_start_command{forwarder({
    .name = "gdrive_google_start",
    .down = offline_refusal(),
})};

// While the server is down nothing was cancelled, so the answer is the refusal, not a success.
const ipc::Registration gdrive_google_cancel_command{forwarder({
    .name = "gdrive_google_cancel",
    .down = offline_refusal(),
})};

const ipc::Registration gdrive_google_disconnect_command{forwarder({
    .name = "gdrive_google_disconnect",
    .args = {optional_flag("deleteMemories", false)},
    .down = offline_refusal(),
})};

}  // namespace
}  // namespace commands

/*
 * Registers the commands that list and read brain pages, both forwarders with a fixed reply for
 * when the server gives no answer.
 */
#include "commands/brain_pages.h"

#include <string>

#include "brain/link.h"
#include "commands/frame.h"
#include "ipc/command.h"

namespace commands {

namespace {

// Data without a `pages` key is answered with the down reply too.
const ipc::Registration brain_pages_list_command{forwarder({
    .name = "brain_pages_list",
    .down =
        Json{
            {"pages", Json::array()}, {"generatedAt", nullptr}, {"ready", false}, {"dir", nullptr}},
    .needs = "pages",
})};

const ipc::Registration brain_page_read_command{forwarder({
    .name = "brain_page_read",
    .args = {text("relPath")},
    .down = brain::failure(kBrainPagesUnavailable),
})};

}  // namespace

}  // namespace commands

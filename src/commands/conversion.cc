#include "commands/conversion.h"

#include <optional>
#include <string>

#include "commands/frame.h"
#include "core/json.h"
#include "ipc/command.h"

namespace commands {

namespace {

// Down: the not-ready sentence. Failed: the call's own text, so the user sees why. Both with
// `unavailable` and whatever `extra` the screen reads.
Json not_ready(std::string_view text, const Json& extra = Json::object()) {
  Json out = extra;
  out["error"] = text;
  out["unavailable"] = true;
  return out;
}

const ipc::Registration convert_status_command{forwarder({
    .name = "convert_status",
    .down = Json{{"available", false}, {"tools", Json::array()}},
})};

const ipc::Registration convert_list_command{forwarder({
    .name = "convert_list",
    .args = {text("dir")},
    .down = not_ready(kScanNotReady, Json{{"pdfs", Json::array()}}),
    .failed =
        [](const std::string& error) {
          return not_ready(error, Json{{"pdfs", Json::array()}});
        },
})};

const ipc::Registration convert_pdf_command{forwarder({
    .name = "convert_pdf",
    .args = {text("path")},
    .down = not_ready(kConversionNotReady),
    .failed = [](const std::string& error) { return not_ready(error); },
})};

// `out` is left out of the body when absent or null, never sent as null.
const ipc::Registration export_site_command{forwarder({
    .name = "export_site",
    .args = {text("root"), omitted_when_absent(optional_text("out"))},
    .down = not_ready(kSiteExportNotReady),
    .failed = [](const std::string& error) { return not_ready(error); },
})};

const ipc::Registration memories_export_command{forwarder({
    .name = "memories_export",
    .args = {omitted_when_absent(optional_text("out"))},
    .down = not_ready(kExportNotReady),
    .failed = [](const std::string& error) { return not_ready(error); },
})};

}  // namespace

}  // namespace commands

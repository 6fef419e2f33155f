#include "commands/conversion.h"

#include <optional>
#include <string>

#include "brain/link.h"
#include "core/json.h"
#include "ipc/command.h"

namespace commands {

namespace {

using ipc::Runner;
using norva::Json;

// Down: the not-ready sentence. Failed: the call's own text, so the user sees why.
Json forward_or_not_ready(const brain::Call& call, std::string_view not_ready,
                          const Json& extra = Json::object()) {
  auto reply = [&extra](std::string_view error) {
    Json out = extra;
    out["error"] = error;
    out["unavailable"] = true;
    return out;
  };
  return brain::forward_or_else(call, reply(not_ready),
                                [&reply](const std::string& error) { return reply(error); });
}

// `out` is left out of the body when absent or null, never sent as null.
Json with_out(Json body, const std::optional<std::string>& out) {
  if (out) body["out"] = *out;
  return body;
}

const ipc::Registration convert_status_command{ipc::task("convert_status", Runner::off_thread, [] {
  return brain::forward_or({"convert_status"},
                           Json{{"available", false}, {"tools", Json::array()}});
})};

const ipc::Registration convert_list_command{
    ipc::task("convert_list", Runner::off_thread, {"dir"}, [](std::string dir) {
      return forward_or_not_ready({"convert_list", Json{{"dir", std::move(dir)}}}, kScanNotReady,
                                  Json{{"pdfs", Json::array()}});
    })};

const ipc::Registration convert_pdf_command{
    ipc::task("convert_pdf", Runner::off_thread, {"path"}, [](std::string path) {
      return forward_or_not_ready({"convert_pdf", Json{{"path", std::move(path)}}},
                                  kConversionNotReady);
    })};

const ipc::Registration export_site_command{ipc::task(
    "export_site", Runner::off_thread, {"root", "out"},
    [](std::string root, std::optional<std::string> out) {
      return forward_or_not_ready({"export_site", with_out(Json{{"root", std::move(root)}}, out)},
                                  kSiteExportNotReady);
    })};

const ipc::Registration memories_export_command{
    ipc::task("memories_export", Runner::off_thread, {"out"}, [](std::optional<std::string> out) {
      return forward_or_not_ready({"memories_export", with_out(Json::object(), out)},
                                  kExportNotReady);
    })};

}  // namespace

}  // namespace commands

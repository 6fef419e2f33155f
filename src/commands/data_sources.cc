// The data-source scan reads the disk only: the folder rule of the memory locations, the skip
// and ignore rules of the notes index, and the one walker that counts what it finds. It writes
// nothing and never calls the brain server.

#include "commands/data_sources.h"

#include <optional>
#include <string>

#include "fsx/paths.h"
#include "fsx/walk.h"
#include "ignore/ignore.h"
#include "ipc/command.h"

namespace commands {

norva::Json data_sources_scan(std::string_view path) {
  fsx::DataSourcesOut out;
  // The dispatcher has already checked the path. A root that changed since (a folder swapped
  // for a link leading out) is refused by the walker's own open as well: it lists nothing.
  if (auto root = fsx::safe_path(path)) {
    fsx::walk_data_sources(*root, 0, ignore::load(), false, 0, out);
  }
  // The record lists its fields in declaration order; the reply wants byte order.
  return norva::Json(out.to_record());
}

namespace {

// Runs on the calling thread, so that a refused path costs no worker. A missing or mistyped
// argument is left to the argument reader, whose text names it.
std::optional<std::string> refuse_outside_path(const ipc::Payload& payload) {
  if (payload.is_bytes || !payload.json.is_object()) return std::nullopt;
  auto it = payload.json.find("path");
  if (it == payload.json.end() || !it->is_string()) return std::nullopt;
  auto checked = fsx::safe_path(it->get_ref<const std::string&>());
  if (!checked) return checked.error();
  return std::nullopt;
}

ipc::Command data_sources_scan_command() {
  ipc::Command command = ipc::task("data_sources_scan", ipc::Runner::off_thread, {"path"},
                                   [](std::string path) { return data_sources_scan(path); });
  command.precheck = refuse_outside_path;
  return command;
}

const ipc::Registration data_sources_scan_registration{data_sources_scan_command()};

ipc::Command count_markdown_command() {
  ipc::Command command = ipc::task(
      "count_markdown", ipc::Runner::off_thread, {"path"}, [](std::string path) -> norva::Json {
        // The pre-check has already refused a path outside the memory locations; checking again
        // here keeps the body safe when it is called some other way.
        auto checked = fsx::safe_path(path);
        if (!checked) return norva::Json{{"error", checked.error()}, {"ok", false}};
        return norva::Json{{"count", fsx::count_markdown(*checked)},
                           {"path", fsx::path_text(*checked)}};
      });
  command.precheck = refuse_outside_path;
  return command;
}

const ipc::Registration count_markdown_registration{count_markdown_command()};

}  // namespace
}  // namespace commands

// Google Drive through the brain server: the Drive folder that a desktop client keeps in sync,
// its reading mode, the files the user picks. The core keeps no Drive state; only the status
// has a reply of its own, which says why the server could not answer and logs that once.

#include <unistd.h>

#include <string>
#include <string_view>

#include "commands/frame.h"

namespace commands {
namespace {

// The status's reason while the server is down (a failed call gives the call's own text).
constexpr std::string_view kServerDown = "tovak is not running";

Json drive_offline_status(const std::string& reason) {
  return Json{{"available", false},       {"connected", false},         {"fileCount", 0},
              {"folders", Json::array()}, {"lastSyncAt", nullptr},      {"memoryCount", 0},
              {"nativeDocCount", 0},      {"processedCount", 0},        {"stats", Json::object()},
              {"unavailable", true},      {"unavailableReason", reason}};
}

std::string drive_status_log_line(std::string_view reason) {
  std::string line = "[gdrive] status check failed: ";
  // The server's text may hold line breaks; the log keeps one line a fallback.
  for (char c : reason) line += (c == '\n' || c == '\r') ? ' ' : c;
  line += '\n';
  return line;
}

Json drive_status_fallback(const std::string& reason) {
  std::string line = drive_status_log_line(reason);
  // One write, so that lines of status calls running side by side never interleave.
  [[maybe_unused]] auto written = ::write(STDERR_FILENO, line.data(), line.size());
  return drive_offline_status(reason);
}

const ipc::Registration gdrive_status_command{forwarder({
    .name = "gdrive_status",
    .args = {optional_flag("fresh", false)},
    .down = [] { return drive_status_fallback(std::string(kServerDown)); },
    .failed = drive_status_fallback,
})};

const ipc::Registration gdrive_connect_command{forwarder({
    .name = "gdrive_connect",
    .args = {optional_text("folder"), optional_text("mode")},
    .down = offline_refusal(),
})};

const ipc::Registration gdrive_set_mode_command{forwarder({
    .name = "gdrive_set_mode",
    .args = {text("mode")},
    .down = offline_refusal(),
})};

const ipc::Registration gdrive_list_files_command{forwarder({
    .name = "gdrive_list_files",
    .args = {optional_text("query"), optional_integer("page", 1), optional_flag("fresh", false)},
    .down = offline_refusal(),
})};

const ipc::Registration gdrive_pick_files_command{forwarder({
    .name = "gdrive_pick_files",
    .args = {text_list("ids")},
    .down = offline_refusal(),
})};

const ipc::Registration gdrive_remove_folder_command{forwarder({
    .name = "gdrive_remove_folder",
    .args = {text("folder")},
    .down = offline_refusal(),
})};

const ipc::Registration gdrive_disconnect_command{forwarder({
    .name = "gdrive_disconnect",
    .args = {optional_flag("deleteMemories", false)},
    .down = offline_refusal(),
})};

const ipc::Registration gdrive_sync_now_command{forwarder({
    .name = "gdrive_sync_now",
    .down = offline_refusal(),
})};

}  // namespace
}  // namespace commands

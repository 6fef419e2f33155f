// Starting, steering and watching memory building. The brain server reads the notes and keeps the
// queue; each command here forwards one operation and, while the server is down or the call
// fails, answers a fixed reply shaped so that the interface's reads still work.

#include <algorithm>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>

#include "brain/link.h"
#include "commands/frame.h"
#include "core/text.h"
#include "ipc/command.h"

namespace commands {
namespace {

using norva::Json;

Json offline_error(std::string_view error) { return Json{{"error", error}, {"unavailable", true}}; }

// --- starting and steering --------------------------------------------------------------------

constexpr std::string_view kBuildDown =
    "The local AI brain is offline, so memories cannot be extracted. Turn on the Norva brain (it "
    "runs the extraction locally via Ollama), then try again.";
constexpr std::string_view kBuildNeedsModel =
    "Memory building needs Ollama running with a chat model. Start Ollama (and pull llama3.2:3b), "
    "then try again.";
constexpr std::string_view kBuildFailed =
    "Could not build memories right now. The local AI brain returned an error; check that Ollama "
    "is running and try again.";

// The brain's own words for a disk that refused its write: the data folder read-only or full.
constexpr std::string_view kDiskRefusals[] = {"The disk ", "There is no room left on the disk"};

// Which message a failed build shows. A disk that refused the brain's write is no fault of the
// model, and its own words say what to do; blamed on Ollama, the user would look in the wrong
// place. No character outside ASCII lower-cases to a letter of "ollama" or "model", so lowering
// the ASCII letters alone finds exactly what a full Unicode lowering would, and does not depend
// on the text being valid UTF-8.
std::string_view build_failure_text(std::string_view error) {
  for (std::string_view disk : kDiskRefusals) {
    if (error.starts_with(disk)) return error;
  }
  std::string lower = norva::ascii_lower(error);
  bool names_model =
      lower.find("ollama") != std::string::npos || lower.find("model") != std::string::npos;
  return names_model ? kBuildNeedsModel : kBuildFailed;
}

const ipc::Registration build_memories_command{forwarder({
    .name = "build_memories",
    .args = {text("root")},
    .down = offline_error(kBuildDown),
    .failed =
        [](const std::string& error) {
          return Json{
              {"detail", error}, {"error", build_failure_text(error)}, {"unavailable", true}};
        },
    .op = "memories_build",
})};

const ipc::Registration build_rebuild_all_command{forwarder({
    .name = "build_rebuild_all",
    .args = {text("root")},
    .down = offline_error("The local AI brain is offline. Turn it on, then rebuild."),
})};

// Only the failures that may pass are retried.
const ipc::Registration build_retry_failed_command{forwarder({
    .name = "build_retry_failed",
    .args = {optional_text("root")},
    .down = offline_error("The local AI brain is offline. Turn it on, then retry."),
    .body =
        [](const Args& args) {
          return Json{{"root", args.value_or_default("root")}, {"transientOnly", true}};
        },
})};

const ipc::Registration build_scan_new_command{forwarder({
    .name = "build_scan_new",
    .args = {text("root")},
    .down = offline_error("The local AI brain is offline, so notes cannot be scanned right now."),
})};

// Only these words reach the server, matched byte for byte: the operation's name is built from
// the argument, so anything else must never be sent.
constexpr std::string_view kControlOps[] = {"pause",  "resume",  "cancel",   "status",
                                            "snooze", "approve", "mode_ask", "mode_auto"};

const ipc::Registration memories_build_control_command{
    ipc::task("memories_build_control", ipc::Runner::off_thread, {"op"}, [](std::string op) {
      if (std::find(std::begin(kControlOps), std::end(kControlOps), op) == std::end(kControlOps))
        return offline_error("unknown memory-build op");
      std::string operation = "memories_build_" + op;
      if (auto data = brain::ask({operation})) return std::move(*data);
      return Json{{"status", Json{{"phase", "idle"}}}, {"unavailable", true}};
    })};

// --- watching ---------------------------------------------------------------------------------

const ipc::Registration build_coverage_command{forwarder({
    .name = "build_coverage",
    .args = {optional_text("root")},
    .down = Json{{"unavailable", true}},
})};

const ipc::Registration files_status_command{forwarder({
    .name = "files_status",
    .args = {optional_text("root")},
    .down = Json{{"error", "brain_offline"},
                 {"filesIndexed", 0},
                 {"filesPending", 0},
                 {"filesWithMemories", 0},
                 {"lastMemoryAt", nullptr},
                 {"memories", 0},
                 {"ok", false},
                 {"unavailable", true}},
})};

const ipc::Registration source_states_command{forwarder({
    .name = "source_states",
    .args = {text("folder")},
    .down =
        [](const Args& args) {
          return Json{{"folder", args.value_or_default("folder")}, {"states", Json::object()}};
        },
})};

// Data without `localCount` would make the interface offer a rebuild on a guess.
const ipc::Registration reextract_status_command{forwarder({
    .name = "reextract_status",
    .down = Json{{"localCount", 0}, {"total", 0}},
    .needs = "localCount",
})};

const ipc::Registration tovak_progress_command{forwarder({
    .name = "tovak_progress",
    .down = Json{{"dedup", nullptr}, {"index", nullptr}, {"memories", nullptr}},
    .op = "progress",
})};

}  // namespace
}  // namespace commands

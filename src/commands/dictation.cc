// The histories of two dictation apps, known by the ids "wisprflow" and "willow", read by the
// brain server. The core keeps no dictation state and reads none of their files. The two flags
// default in opposite ways: an absent `enabled` switches automatic import on, an absent `force`
// is false.

#include "commands/frame.h"

namespace commands {
namespace {

Json dictation_offline_status() {
  return Json{{"auto", false},
              {"cadenceDays", 1},
              {"lastSyncAt", nullptr},
              {"nextDueAt", nullptr},
              {"sources", Json::object()}};
}

Json dictation_offline_detection() {
  auto not_found = [](const char* label) {
    return Json{{"found", false}, {"label", label}, {"noteCount", 0}};
  };
  return Json{{"willow", not_found("Willow Voice")}, {"wisprflow", not_found("Wispr Flow")}};
}

const ipc::Registration dictation_status_command{forwarder({
    .name = "dictation_status",
    .down = dictation_offline_status(),
})};

const ipc::Registration dictation_detect_command{forwarder({
    .name = "dictation_detect",
    .down = dictation_offline_detection(),
})};

const ipc::Registration dictation_set_auto_command{forwarder({
    .name = "dictation_set_auto",
    .args = {optional_flag("enabled", true)},
    .down = offline_refusal(),
})};

const ipc::Registration dictation_set_cadence_command{forwarder({
    .name = "dictation_set_cadence",
    .args = {optional_integer("days")},
    .down = offline_refusal(),
})};

// `source` is sent as given, neither trimmed nor compared with the two ids.
const ipc::Registration dictation_import_command{forwarder({
    .name = "dictation_import",
    .args = {text("source"), optional_text("mode", "commit"), optional_integer("limit"),
             optional_flag("force", false)},
    .down = offline_refusal(),
})};

}  // namespace
}  // namespace commands

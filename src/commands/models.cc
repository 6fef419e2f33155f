#include "commands/models.h"

#include "brain/link.h"
#include "brain/views.h"
#include "commands/frame.h"
#include "config/app_config.h"
#include "core/store.h"
#include "ipc/command.h"

namespace commands {

namespace {

using ipc::Runner;

constexpr std::string_view kOllamaDefaultHost = "http://127.0.0.1:11434";

}  // namespace

// --- brain mode and cloud models -------------------------------------------------------------

Json brain_set(const std::string& state) {
  // Written before the server is asked, whether or not it runs: the file is the interface's
  // memory of the switch, not the brain's.
  norva::write_json("brain.json", Json{{"state", state}});
  return brain::brain_status();
}

namespace {

const ipc::Registration brain_status_command{
    ipc::task("brain_status", Runner::off_thread, [] { return brain::brain_status(); })};

const ipc::Registration brain_set_command{
    ipc::task("brain_set", Runner::off_thread, {"state"},
              [](std::string state) { return brain_set(state); })};

const ipc::Registration cloud_status_command{forwarder({
    .name = "cloud_status",
    .down = Json{{"aiMode", "local"},
                 {"cloudProvider", "openrouter"},
                 {"cloudModel", nullptr},
                 {"cloudEmbedModel", nullptr},
                 {"hasKey", false},
                 {"keyHint", nullptr},
                 {"unavailable", true}},
})};

const ipc::Registration cloud_models_command{forwarder({
    .name = "cloud_models",
    .down = Json{{"chat", Json::array()}, {"embed", Json::array()}, {"unavailable", true}},
})};

// The user's API key goes in the body of this one call and nowhere else.
const ipc::Registration cloud_test_command{forwarder({
    .name = "cloud_test",
    .args = {optional_text("provider"), optional_text("key")},
    .shape = Shape::unguarded,
})};

// A failed test reads as a brain that is not running, even while it runs: the screen offers one
// way forward for both.
const ipc::Registration openrouter_test_command{forwarder({
    .name = "openrouter_test",
    .down = brain::failure(brain::kBrainNotRunning),
})};

const ipc::Registration stt_token_command{forwarder({
    .name = "stt_token",
    .down = Json{{"ok", false}, {"error", kStillStartingUp}, {"unavailable", true}},
    .failed = keep_error,
})};

}  // namespace

// --- local model servers ---------------------------------------------------------------------

Json local_models_set(const Json& settings) {
  if (auto saved = brain::ask({"local_models_set", Json{{"settings", settings}}})) return *saved;
  // A save that did not happen answers the settings as they stand, never an error.
  return brain::local_models_status();
}

namespace {

Json server_not_started() {
  return Json{{"installed", nullptr}, {"running", false}, {"unavailable", true}};
}

const ipc::Registration ollama_ensure_running_command{forwarder({
    .name = "ollama_ensure_running",
    .down = server_not_started(),
})};

const ipc::Registration lmstudio_ensure_running_command{forwarder({
    .name = "lmstudio_ensure_running",
    .down = server_not_started(),
})};

const ipc::Registration ollama_get_host_command{forwarder({
    .name = "ollama_get_host",
    .down = Json{{"host", kOllamaDefaultHost},
                 {"configured", nullptr},
                 {"running", false},
                 {"unavailable", true}},
})};

const ipc::Registration ollama_set_host_command{forwarder({
    .name = "ollama_set_host",
    .args = {text("host")},
    .down = Json{{"host", kOllamaDefaultHost}, {"configured", nullptr}, {"unavailable", true}},
})};

const ipc::Registration ollama_diagnose_command{forwarder({
    .name = "ollama_diagnose",
    .down = Json{{"status", "unknown"}, {"unavailable", true}},
})};

const ipc::Registration local_models_status_command{ipc::task(
    "local_models_status", Runner::off_thread, [] { return brain::local_models_status(); })};

const ipc::Registration local_models_set_command{
    ipc::task("local_models_set", Runner::off_thread, {"settings"},
              [](Json settings) { return local_models_set(settings); })};

}  // namespace

// --- brain download --------------------------------------------------------------------------

std::string ollama_install_message() {
  return "Your brain engine isn't installed yet. Get Ollama at " +
         std::string(config::kOllamaDownloadUrl) +
         " (about 2 minutes), then hit Recheck. Your notes and search work without it.";
}

namespace {

// The offline download states carry `tovak` false instead of `unavailable`.
const ipc::Registration brain_download_start_command{forwarder({
    .name = "brain_download_start",
    .down = Json{{"state", "no-ollama"},
                 {"status", ollama_install_message()},
                 {"percent", 0},
                 {"completed", 0},
                 {"total", 0},
                 {"ollamaInstalled", false},
                 {"tovak", false}},
})};

const ipc::Registration brain_download_status_command{forwarder({
    .name = "brain_download_status",
    .down = Json{{"state", "idle"},
                 {"status", ""},
                 {"percent", 0},
                 {"completed", 0},
                 {"total", 0},
                 {"tovak", false}},
})};

const ipc::Registration brain_download_cancel_command{forwarder({
    .name = "brain_download_cancel",
    .down = Json{{"state", "idle"}, {"status", "Cancelled"}, {"tovak", false}},
})};

}  // namespace

}  // namespace commands

#include "commands/models.h"

#include "brain/link.h"
#include "brain/views.h"
#include "context/app_config.h"
#include "core/store.h"
#include "ipc/command.h"

namespace commands {

namespace {

using ipc::Runner;

constexpr std::string_view kOllamaDefaultHost = "http://127.0.0.1:11434";

Json text_or_null(const std::optional<std::string>& value) { return value ? Json(*value) : Json(); }

}  // namespace

// --- brain mode and cloud models -------------------------------------------------------------

Json brain_set(const std::string& state) {
  // Written before the server is asked, whether or not it runs: the file is the interface's
  // memory of the switch, not the brain's.
  brain::write_json("brain.json", Json{{"state", state}});
  return brain::brain_status();
}

Json cloud_test(const std::optional<std::string>& provider, const std::optional<std::string>& key) {
  return brain::call_or_failure(
      {"cloud_test", Json{{"provider", text_or_null(provider)}, {"key", text_or_null(key)}}});
}

namespace {

const ipc::Registration brain_set_command{
    ipc::task("brain_set", Runner::off_thread, {"state"},
              [](std::string state) { return brain_set(state); })};

const ipc::Registration cloud_status_command{ipc::task("cloud_status", Runner::off_thread, [] {
  return brain::forward_or({"cloud_status"}, Json{{"aiMode", "local"},
                                                  {"cloudProvider", "openrouter"},
                                                  {"cloudModel", nullptr},
                                                  {"cloudEmbedModel", nullptr},
                                                  {"hasKey", false},
                                                  {"keyHint", nullptr},
                                                  {"unavailable", true}});
})};

const ipc::Registration cloud_models_command{ipc::task("cloud_models", Runner::off_thread, [] {
  return brain::forward_or(
      {"cloud_models"},
      Json{{"chat", Json::array()}, {"embed", Json::array()}, {"unavailable", true}});
})};

const ipc::Registration cloud_test_command{
    ipc::task("cloud_test", Runner::off_thread, {"provider", "key"},
              [](std::optional<std::string> provider, std::optional<std::string> key) {
                return cloud_test(provider, key);
              })};

// A failed test reads as a brain that is not running, even while it runs: the screen offers one
// way forward for both.
const ipc::Registration openrouter_test_command{
    ipc::task("openrouter_test", Runner::off_thread, [] {
      return brain::forward_or({"openrouter_test"}, brain::failure(brain::kBrainNotRunning));
    })};

const ipc::Registration stt_token_command{ipc::task("stt_token", Runner::off_thread, [] {
  return brain::forward_or_failure(
      {"stt_token"}, Json{{"ok", false}, {"error", kStillStartingUp}, {"unavailable", true}});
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

const ipc::Registration ollama_ensure_running_command{
    ipc::task("ollama_ensure_running", Runner::off_thread,
              [] { return brain::forward_or({"ollama_ensure_running"}, server_not_started()); })};

const ipc::Registration lmstudio_ensure_running_command{
    ipc::task("lmstudio_ensure_running", Runner::off_thread,
              [] { return brain::forward_or({"lmstudio_ensure_running"}, server_not_started()); })};

const ipc::Registration ollama_get_host_command{
    ipc::task("ollama_get_host", Runner::off_thread, [] {
      return brain::forward_or({"ollama_get_host"}, Json{{"host", kOllamaDefaultHost},
                                                         {"configured", nullptr},
                                                         {"running", false},
                                                         {"unavailable", true}});
    })};

const ipc::Registration ollama_set_host_command{
    ipc::task("ollama_set_host", Runner::off_thread, {"host"}, [](std::string host) {
      return brain::forward_or(
          {"ollama_set_host", Json{{"host", std::move(host)}}},
          Json{{"host", kOllamaDefaultHost}, {"configured", nullptr}, {"unavailable", true}});
    })};

const ipc::Registration ollama_diagnose_command{
    ipc::task("ollama_diagnose", Runner::off_thread, [] {
      return brain::forward_or({"ollama_diagnose"},
                               Json{{"status", "unknown"}, {"unavailable", true}});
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
         std::string(context::kOllamaDownloadUrl) +
         " (about 2 minutes), then hit Recheck. Your notes and search work without it.";
}

namespace {

// The offline download states carry `tovak` false instead of `unavailable`.
const ipc::Registration brain_download_start_command{
    ipc::task("brain_download_start", Runner::off_thread, [] {
      return brain::forward_or({"brain_download_start"}, Json{{"state", "no-ollama"},
                                                              {"status", ollama_install_message()},
                                                              {"percent", 0},
                                                              {"completed", 0},
                                                              {"total", 0},
                                                              {"ollamaInstalled", false},
                                                              {"tovak", false}});
    })};

const ipc::Registration brain_download_status_command{
    ipc::task("brain_download_status", Runner::off_thread, [] {
      return brain::forward_or({"brain_download_status"}, Json{{"state", "idle"},
                                                               {"status", ""},
                                                               {"percent", 0},
                                                               {"completed", 0},
                                                               {"total", 0},
                                                               {"tovak", false}});
    })};

const ipc::Registration brain_download_cancel_command{
    ipc::task("brain_download_cancel", Runner::off_thread, [] {
      return brain::forward_or({"brain_download_cancel"},
                               Json{{"state", "idle"}, {"status", "Cancelled"}, {"tovak", false}});
    })};

}  // namespace

}  // namespace commands

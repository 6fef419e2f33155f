/*
 * Builds the status, model, profile and discover views, from the brain server's reply when there
 * is one and from fixed values or a cached file otherwise. Status data is reshaped field by field
 * and tolerates missing or mistyped members, while the model and profile replies pass through
 * unchanged. brain_status also records or clears the link failure, which is the only state kept
 * between calls here.
 */
#include "brain/views.h"

#include "brain/link.h"
#include "core/store.h"

namespace brain {

namespace {

using norva::is_true;

constexpr const char* kOllamaUrl = "http://127.0.0.1:11434";
constexpr const char* kLmStudioUrl = "http://127.0.0.1:1234";

// The member at `path`, or nullptr when a step is missing (or not an object).
const Json* at(const Json& data, std::initializer_list<std::string_view> path) {
  // The result points into `data` and is valid only as long as `data` is.
  const Json* node = &data;
  for (auto key : path) {
    if (!node->is_object()) return nullptr;
    auto it = node->find(key);
    if (it == node->end()) return nullptr;
    node = &*it;
  }
  return node;
}

Json copy_or_null(const Json* value) { return value ? *value : Json(); }

}  // namespace

// A server that answers can also yield state "off"; `tovak` false and `unavailable` true mark this
// view as the one built without it.
Json offline_brain_status() {
  return Json{{"state", "off"},
              {"memoryCount", 0},
              {"ollamaUrl", kOllamaUrl},
              {"tovak", false},
              {"unavailable", true}};
}

Json brain_status_from(const Json& data) {
  bool ollama_running = is_true(at(data, {"ollama", "running"}));
  Json chat_model = copy_or_null(at(data, {"ollama", "chatModel"}));
  Json embed_model = copy_or_null(at(data, {"ollama", "embedModel"}));
  std::uint64_t memory_count = 0;
  if (const Json* active = at(data, {"memory", "active"})) {
    // Parsed JSON holds non-negative integers as unsigned; the second branch accepts values built
    // from a signed integer. Anything else counts as 0, such as -3 or 12.0.
    if (active->is_number_unsigned()) {
      memory_count = active->get<std::uint64_t>();
    } else if (active->is_number_integer() && active->get<std::int64_t>() >= 0) {
      memory_count = static_cast<std::uint64_t>(active->get<std::int64_t>());
    }
  }
  const Json* mode = at(data, {"aiMode"});
  // Only the exact string "cloud" selects the cloud form; "Cloud", 5 or a missing mode gives the
  // local one.
  if (mode && mode->is_string() && mode->get_ref<const std::string&>() == "cloud") {
    return Json{{"state", is_true(at(data, {"cloud", "ready"})) ? "ready" : "off"},
                {"memoryCount", memory_count},
                {"aiMode", "cloud"},
                {"cloud", copy_or_null(at(data, {"cloud"}))},
                {"cloudModel", copy_or_null(at(data, {"cloud", "cloudModel"}))},
                {"tovak", true}};
  }
  // Local readiness needs both a running Ollama and a chat model. The entries are evaluated in
  // order, so the null test here comes before chat_model is moved out below.
  return Json{{"state", ollama_running && !chat_model.is_null() ? "ready" : "off"},
              {"memoryCount", memory_count},
              {"aiMode", "local"},
              {"ollamaUrl", kOllamaUrl},
              {"ollamaRunning", ollama_running},
              {"chatModel", std::move(chat_model)},
              {"embedModel", std::move(embed_model)},
              {"tovak", true}};
}

// A server that runs but cannot be called reads as off like one that is down; the offline view
// then says why, so that "off" with every memory unavailable is not left unexplained.
Json brain_status() {
  // Returns without touching the kept link failure, as no call was made.
  if (!server_up()) return offline_brain_status();
  auto reply = server_call({"status"});
  if (reply) {
    // A call that went through ends an earlier failure.
    keep_link_failure(std::nullopt);
    return brain_status_from(*reply);
  }
  // link_failure yields a text only for errors of the link itself. For the server's own error,
  // such as "busy", it is empty, so the next line clears the kept failure and the view gets no
  // `error`.
  auto failure = link_failure(reply.error());
  keep_link_failure(failure);
  Json view = offline_brain_status();
  if (failure) view["error"] = "Norva cannot call the brain server: " + *failure;
  return view;
}

// Constants only: neither address is contacted to fill in `running` or `installed`.
Json offline_local_models() {
  return Json{
      {"settings",
       {{"chatProvider", "auto"},
        {"chatModel", nullptr},
        {"embedModel", nullptr},
        {"lmstudioHost", kLmStudioUrl}}},
      {"effective", {{"chatProvider", "ollama"}, {"chatModel", nullptr}, {"embedModel", nullptr}}},
      {"ollama",
       {{"host", kOllamaUrl},
        {"configured", nullptr},
        {"running", false},
        {"models", Json::array()},
        {"install", {{"installed", nullptr}}}}},
      {"lmstudio",
       {{"host", kLmStudioUrl},
        {"running", false},
        {"models", Json::array()},
        {"install", {{"installed", nullptr}}}}},
      {"unavailable", true}};
}

Json local_models_status() {
  // The reply is handed on whatever its JSON type; no shape is checked here.
  if (auto data = ask({"local_models_status"})) return std::move(*data);
  return offline_local_models();
}

Json empty_user_profile() {
  return Json{{"name", ""},
              {"headline", ""},
              {"summary", ""},
              {"source", ""},
              {"ownCompanies", Json::array()},
              {"ownProducts", Json::array()},
              {"employers", Json::array()},
              {"usesTools", Json::array()},
              {"updatedAt", 0}};
}

Json user_profile_get() {
  if (auto data = ask({"user_profile_get"})) return std::move(*data);
  return empty_user_profile();
}

Json discover_state() {
  // A reply without a `suggestions` key counts as no reply and leads to the cache. That makes the
  // lookup of the key in the const `data` below valid, since operator[] on a const object needs
  // the key to exist. A null value is enough.
  if (auto reply = ask_keyed({"discover_get"}, "suggestions")) {
    const Json& data = *reply;
    const Json* niches = at(data, {"niches"});
    const Json* summary = at(data, {"summary"});
    return Json{{"niches", niches ? *niches : Json::array()},
                {"suggestions", data["suggestions"]},
                {"summary", summary ? *summary : Json("")},
                {"agentEnabled", true},
                {"live", true}};
  }
  // The empty arrays apply only when the read falls back to this default. A cache that is read but
  // lacks a key shows null for it, and the cached view has neither `live` nor `summary`.
  Json cached = norva::read_json("discover.json",
                                 Json{{"niches", Json::array()}, {"suggestions", Json::array()}});
  return Json{{"niches", copy_or_null(at(cached, {"niches"}))},
              {"suggestions", copy_or_null(at(cached, {"suggestions"}))},
              {"agentEnabled", true}};
}

}  // namespace brain

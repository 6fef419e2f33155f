/*
 * Answers the discover commands by asking the brain server first and falling back to what is held
 * locally. A reaction the server does not take is reduced to removing the suggestion from the
 * store, and a refresh it does not take returns the current view. The removal holds the store's
 * lock from read to write.
 */
#include "commands/discover.h"

#include "brain/link.h"
#include "brain/views.h"
#include "core/store.h"
#include "ipc/command.h"

namespace commands {

namespace {

constexpr std::string_view kDiscoverStore = "discover.json";

// The fallback covers data that is not an object and a missing key; a key that is present with
// null gives null.
Json value_or(const Json& data, std::string_view key, Json fallback) {
  if (!data.is_object()) return fallback;
  auto it = data.find(key);
  return it == data.end() ? fallback : *it;
}

}  // namespace

void remove_stored_suggestion(const std::string& id) {
  // Held until the function returns, so another holder of the lock cannot change the file between
  // the read and the write.
  auto lock = norva::lock_store(kDiscoverStore);
  Json store = norva::read_json(kDiscoverStore,
                                Json{{"niches", Json::array()}, {"suggestions", Json::array()}});
  if (store.is_null()) store = Json::object();
  if (!store.is_object()) return;
  Json& suggestions = store["suggestions"];  // added as null when missing
  if (suggestions.is_array()) {
    Json kept = Json::array();
    for (auto& suggestion : suggestions) {
      // The comparison is by type as well as value: a numeric 7 does not match the text "7".
      bool same = suggestion.is_object() && suggestion.contains("id") && suggestion["id"] == id;
      if (!same) kept.push_back(std::move(suggestion));
    }
    suggestions = std::move(kept);
  }
  norva::write_json(kDiscoverStore, store);
}

Json discover_react(const std::string& id, const std::string& stance,
                    const std::optional<std::string>& elaboration) {
  Json body{{"id", id}, {"stance", stance}};
  // An empty elaboration is still sent; only an absent one is left out.
  if (elaboration) body["elaboration"] = *elaboration;
  if (auto data = brain::ask({"discover_react", std::move(body)})) {
    return Json{{"memorySaved", value_or(*data, "memorySaved", false)},
                {"fact", value_or(*data, "fact", nullptr)},
                {"state", brain::discover_state()}};
  }
  // Must come before the view is read below, or the view could still show the suggestion.
  remove_stored_suggestion(id);
  return Json{{"memorySaved", false},
              {"fact", nullptr},
              {"needsBrain", true},
              {"state", brain::discover_state()}};
}

Json discover_refresh(const std::string& root) {
  if (auto data = brain::ask({"discover_refresh", Json{{"root", root}, {"force", true}}})) {
    return *data;
  }
  return brain::discover_state();
}

namespace {

using ipc::Runner;

const ipc::Registration discover_state_command{
    ipc::task("discover_state", Runner::off_thread, [] { return brain::discover_state(); })};

// The names are matched to the lambda's parameters by position, so both lists must change
// together.
const ipc::Registration discover_react_command{
    ipc::task("discover_react", Runner::off_thread, {"id", "stance", "elaboration"},
              [](std::string id, std::string stance, std::optional<std::string> elaboration) {
                return discover_react(id, stance, elaboration);
              })};

const ipc::Registration discover_refresh_command{
    ipc::task("discover_refresh", Runner::off_thread, {"root"},
              [](std::string root) { return discover_refresh(root); })};

}  // namespace

}  // namespace commands

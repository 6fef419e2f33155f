/*
 * Serves the agent commands by asking the brain server first and falling back to agents.json. On
 * the fallback path an edit locks the store, reads it in object form, changes one entry in place,
 * writes the whole store back and answers a view built from that same value. The view joins
 * catalog rows, which hold fixed texts and defaults, with stored entries, which hold switches,
 * custom rules and the activity log. A stored switch or list of the wrong type reads as absent.
 * The edit functions do no locking, reading or writing themselves and leave that to their caller.
 */
#include "brain/agents.h"

#include <algorithm>
#include <functional>
#include <optional>
#include <utility>

#include "brain/link.h"
#include "core/store.h"
#include "core/text.h"

namespace brain {

namespace {

using norva::member;

constexpr std::string_view kAgentsStore = "agents.json";
constexpr std::size_t kActivityKept = 20;
constexpr std::size_t kActivityShown = 10;
constexpr std::size_t kActivityTextChars = 140;

Json empty_store() { return Json{{"agents", Json::object()}}; }

Json fresh_entry(bool enabled) {
  return Json{{"enabled", enabled},
              {"customRules", Json::array()},
              {"disabledBuiltinRules", Json::array()},
              {"activity", Json::array()}};
}

// Answers a copy, because the catalog is a temporary vector that dies with the loop and a
// reference into it would dangle. An id outside the catalog gives nullopt.
std::optional<Json> catalog_agent(std::string_view id) {
  for (auto& agent : agent_catalog()) {
    if (agent["id"] == id) return agent;
  }
  return std::nullopt;
}

// Joins a millisecond time and an index, so rules made in one pass differ by index: time 77 and
// index 1 give "c771".
std::string rule_id(std::uint64_t now, std::size_t index) {
  return "c" + std::to_string(now) + std::to_string(index);
}

// What a local edit would throw away without using: anything but the object form, the legacy
// array, or nothing at all.
bool foreign_store(const Json& raw) {
  // Null is the fallback the caller passes for a store it cannot find, so a first edit sets
  // nothing aside.
  if (raw.is_null() || raw.is_array()) return false;
  const Json* agents = member(raw, "agents");
  return !(agents && agents->is_object());
}

// Age is in milliseconds and the divisions round down: 3,599,999 gives "59m ago" and 172,800,000
// gives "2d ago". Minutes start at 45 seconds, so 45,000 to 59,999 read "0m ago".
std::string age_text(std::uint64_t age) {
  if (age < 45'000) return "just now";
  if (age < 3'600'000) return std::to_string(age / 60'000) + "m ago";
  if (age < 86'400'000) return std::to_string(age / 3'600'000) + "h ago";
  if (age < 172'800'000) return "yesterday";
  return std::to_string(age / 86'400'000) + "d ago";
}

// Every agent command: offer the request to the brain server; when it answers an agents list, that
// is the reply. Otherwise make the edit on the store (under its lock) and answer its view.
Json agent_command(std::string_view op, Json body, const std::string* id,
                   const std::function<void(Json& entry, std::uint64_t now)>& edit) {
  if (auto agents = ask_keyed({op, std::move(body)}, "agents")) return std::move(*agents);
  // Returning here also keeps the empty function passed by list_agents from being called, which
  // would throw std::bad_function_call.
  if (!id) return agents_config_from_store(read_agents_store());
  // Held until the return, so no other holder of this lock can write between the read and the
  // write below and have its edit overwritten.
  auto lock = norva::lock_store(kAgentsStore);
  // Has to come before the write: read_agents_store turns a foreign shape into an empty store,
  // which would then replace the user's content.
  if (foreign_store(norva::read_json(kAgentsStore, Json()))) norva::keep_aside(kAgentsStore);
  Json store = read_agents_store();
  // One clock reading serves the edit and the view, so a switch just logged has age 0 and reads
  // "just now".
  std::uint64_t now = norva::now_ms();
  edit(ensure_agent_entry(store, *id), now);
  norva::write_json(kAgentsStore, store);
  return agents_config_at(store, now);
}

}  // namespace

// The ids are also storage keys: entries are filed under the agent id, and switched-off built-in
// rules are listed by rule id. Changing one here detaches what is stored under the old id.
std::vector<Json> agent_catalog() {
  auto row = [](const char* id, const char* name, const char* desc, bool default_enabled,
                bool supports_rules, Json placeholder, bool edits_files, Json builtin_rules) {
    return Json{{"id", id},
                {"name", name},
                {"desc", desc},
                {"defaultEnabled", default_enabled},
                {"supportsRules", supports_rules},
                {"rulePlaceholder", std::move(placeholder)},
                {"editsFiles", edits_files},
                {"builtinRules", std::move(builtin_rules)}};
  };
  auto rule = [](const char* id, const char* text) { return Json{{"id", id}, {"text", text}}; };
  return {
      row("indexer", "Search indexer", "Keeps search fresh when files change.", true, false,
          nullptr, false, Json::array()),
      row("keeper", "Memory keeper", "Extracts memories from new and edited notes.", true, true,
          "e.g. Only remember things about my work projects. Never remember anything about health "
          "or religion.",
          false,
          Json::array(
              {rule("about-author",
                    "Only remember facts about the note author: their life, work, decisions, "
                    "preferences, people and plans."),
               rule("skip-reference",
                    "Ignore copied articles, documentation, recipes and other reference material "
                    "that says nothing about the author.")})),
      row("pdf", "PDF converter", "New PDFs become notes automatically.", true, true,
          "skip anything containing \"invoice\"", false,
          Json::array({rule("ask-large", "Ask first for PDFs over 20 MB.")})),
      row("tidier", "Note tidier",
          "Adds topic tags to brand-new untagged notes. The only agent that edits your files, so "
          "it is off "
          "unless you turn it on.",
          false, true, "never tag meeting notes", true, Json::array()),
      row("claudemode", "Claude Code scout",
          "Keeps an eye on your Claude Code and Claude Desktop setup: skills, agents, rules and "
          "memory files. "
          "Points out duplicates, contradictions and broken pieces. Never changes anything by "
          "itself.",
          true, false, nullptr, false, Json::array()),
      row("scout", "Interests scout", "Learns your niches and suggests opinions to react to.", true,
          true, "more about pricing, less about hiring", false, Json::array()),
  };
}

// An object store passes through whole, so an edit writes unknown top-level members back too. An
// array is converted in memory and stays an array on disk until an edit saves it.
Json read_agents_store() {
  Json value = norva::read_json(kAgentsStore, empty_store());
  const Json* agents = member(value, "agents");
  if (agents && agents->is_object()) return value;
  if (!value.is_array()) return empty_store();
  Json entries = Json::object();
  // Converted rule ids contain this time, so reads in different milliseconds give the same rule
  // different ids until the object form is saved.
  std::uint64_t now = norva::now_ms();
  for (const auto& element : value) {
    const Json* id = member(element, "id");
    if (!id || !id->is_string()) continue;
    const Json* on = member(element, "on");
    // A missing or non-boolean "on" counts as on, whatever the catalog default says, so a
    // converted tidier without it is enabled.
    Json entry = fresh_entry(on && on->is_boolean() ? on->get<bool>() : true);
    const Json* custom = member(element, "custom");
    if (custom && custom->is_array()) {
      std::size_t index = 0;
      for (const auto& item : *custom) {
        if (!item.is_string()) continue;
        entry["customRules"].push_back(
            Json{{"id", rule_id(now, index)}, {"text", item}, {"enabled", true}});
        // Counts the strings taken and not the positions: ["a",5,"b"] gives indexes 0 and 1.
        ++index;
      }
    }
    entries[id->get<std::string>()] = std::move(entry);
  }
  return Json{{"agents", std::move(entries)}};
}

// The result points into store, so store has to outlive it. An existing object comes back as it
// is, without its missing members filled in, which is why the edits check for their arrays.
Json& ensure_agent_entry(Json& store, std::string_view id) {
  if (!store.is_object()) store = Json::object();
  if (!store.contains("agents") || !store["agents"].is_object()) store["agents"] = Json::object();
  Json& agents = store["agents"];
  auto it = agents.find(id);
  if (it == agents.end() || !it->is_object()) {
    // An id the catalog does not know starts switched off.
    bool enabled = false;
    if (auto agent = catalog_agent(id)) {
      const Json* d = member(*agent, "defaultEnabled");
      enabled = d && d->is_boolean() && d->get<bool>();
    }
    agents[std::string(id)] = fresh_entry(enabled);
    return agents[std::string(id)];
  }
  return *it;
}

std::string last_activity_line(const Json& entry, std::uint64_t now) {
  const Json* activity = member(entry, "activity");
  if (!activity || !activity->is_array() || activity->empty()) return "-";
  const Json& newest = activity->front();
  const Json* text = member(newest, "text");
  const Json* ts = member(newest, "ts");
  // A time that is missing or not an unsigned number counts as 0, which makes the age the whole of
  // now.
  std::uint64_t at = ts && ts->is_number_unsigned() ? ts->get<std::uint64_t>() : 0;
  // Subtracting a future time would wrap the unsigned value to a huge age, so it counts as age 0.
  std::uint64_t age = now > at ? now - at : 0;
  return (text && text->is_string() ? text->get<std::string>() : std::string()) + " \u00B7 " +
         age_text(age);
}

// Walks the catalog and not the store, so stored ids outside the catalog are left out of the view.
Json agents_config_at(const Json& store, std::uint64_t now) {
  const Json* stored_agents = member(store, "agents");
  Json agents = stored_agents && stored_agents->is_object() ? *stored_agents : Json::object();
  Json views = Json::array();
  for (const auto& agent : agent_catalog()) {
    const Json* found = member(agents, agent["id"].get_ref<const std::string&>());
    Json entry = found ? *found : Json::object();
    std::vector<std::string> disabled;
    if (const Json* d = member(entry, "disabledBuiltinRules"); d && d->is_array()) {
      for (const auto& item : *d) {
        if (item.is_string()) disabled.push_back(item.get<std::string>());
      }
    }
    const Json* e = member(entry, "enabled");
    bool enabled = e && e->is_boolean() ? e->get<bool>() : agent["defaultEnabled"].get<bool>();

    // Holds built-in rules first, then custom ones. The text lists below are drawn from it, so it
    // may be moved from only after they are filled.
    Json rules = Json::array();
    for (const auto& builtin : agent["builtinRules"]) {
      std::string id = builtin["id"].is_string() ? builtin["id"].get<std::string>() : "";
      // Built-in rules are stored by exception: on means not listed, so a rule added to the
      // catalog starts switched on.
      bool on = std::find(disabled.begin(), disabled.end(), id) == disabled.end();
      rules.push_back(
          Json{{"id", id}, {"text", builtin["text"]}, {"enabled", on}, {"builtin", true}});
    }
    if (const Json* custom = member(entry, "customRules"); custom && custom->is_array()) {
      for (const auto& item : *custom) {
        const Json* id = member(item, "id");
        const Json* text = member(item, "text");
        const Json* on = member(item, "enabled");
        rules.push_back(Json{{"id", id ? *id : Json()},
                             {"text", text ? *text : Json()},
                             {"enabled", on && on->is_boolean() ? on->get<bool>() : true},
                             {"builtin", false}});
      }
    }
    Json builtins = Json::array();
    Json custom_texts = Json::array();
    for (const auto& rule : rules) {
      if (rule["builtin"] == true) {
        if (rule["enabled"] == true) builtins.push_back(rule["text"]);
      } else {
        // Custom texts are collected even when their rule is disabled, unlike the built-in ones
        // above.
        custom_texts.push_back(rule["text"]);
      }
    }
    Json activity = Json::array();
    if (const Json* log = member(entry, "activity"); log && log->is_array()) {
      for (std::size_t i = 0; i < log->size() && i < kActivityShown; ++i)
        activity.push_back((*log)[i]);
    }
    // An agent without rule support gets null for "rules", which differs from the empty array of
    // one that supports rules but has none.
    views.push_back(Json{{"id", agent["id"]},
                         {"name", agent["name"]},
                         {"desc", agent["desc"]},
                         {"enabled", enabled},
                         {"on", enabled},
                         {"last", last_activity_line(entry, now)},
                         {"editsFiles", agent["editsFiles"]},
                         {"supportsRules", agent["supportsRules"]},
                         {"rules", agent["supportsRules"] == true ? std::move(rules) : Json()},
                         {"rulePlaceholder", agent["rulePlaceholder"]},
                         {"placeholder", agent["rulePlaceholder"]},
                         {"builtins", std::move(builtins)},
                         {"custom", std::move(custom_texts)},
                         {"activity", std::move(activity)}});
  }
  return Json{{"agents", std::move(views)}};
}

Json agents_config_from_store(const Json& store) {
  return agents_config_at(store, norva::now_ms());
}

void edit_set_agent(Json& entry, bool on, std::uint64_t now) {
  entry["enabled"] = on;
  if (!entry.contains("activity") || !entry["activity"].is_array())
    entry["activity"] = Json::array();
  Json& activity = entry["activity"];
  activity.insert(
      activity.begin(),
      Json{{"ts", now},
           {"text", norva::first_chars(on ? "Turned on" : "Turned off", kActivityTextChars)}});
  // An insert takes a full log from 20 lines to 21, and this drops the oldest from the end.
  if (activity.size() > kActivityKept)
    activity.erase(activity.begin() + kActivityKept, activity.end());
}

// Merges by text: a stored rule whose text is still wanted keeps its id, its switch and any extra
// members, the others go, and new texts follow at the end. Stored order wins, so A, B stored and
// B, A wanted stays A, B.
void edit_set_agent_rules(Json& entry, const std::vector<std::string>& custom, std::uint64_t now) {
  Json old = entry.contains("customRules") && entry["customRules"].is_array() ? entry["customRules"]
                                                                              : Json::array();
  std::vector<std::string> wanted;
  for (const auto& text : custom) {
    std::string trimmed(norva::trim_ws(text));
    if (!trimmed.empty()) wanted.push_back(std::move(trimmed));
  }
  auto is_wanted = [&](const std::string& text) {
    return std::find(wanted.begin(), wanted.end(), text) != wanted.end();
  };
  Json rules = Json::array();
  std::vector<std::string> kept;
  for (auto& rule : old) {
    const Json* text = member(rule, "text");
    if (text && text->is_string() && is_wanted(text->get<std::string>())) {
      kept.push_back(text->get<std::string>());
      rules.push_back(std::move(rule));
    }
  }
  for (const auto& text : wanted) {
    // Here kept holds texts found in the store, not those added by this loop, so a new text given
    // twice becomes two rules. The id's index is the new rule's position, which keeps the two
    // apart.
    if (std::find(kept.begin(), kept.end(), text) != kept.end()) continue;
    rules.push_back(Json{{"id", rule_id(now, rules.size())}, {"text", text}, {"enabled", true}});
  }
  entry["customRules"] = std::move(rules);
}

void edit_set_agent_rule_enabled(Json& entry, std::string_view agent_id, std::string_view rule,
                                 bool enabled) {
  bool builtin = false;
  if (auto agent = catalog_agent(agent_id)) {
    for (const auto& b : (*agent)["builtinRules"]) {
      if (b["id"] == rule) builtin = true;
    }
  }
  if (builtin) {
    if (!entry.contains("disabledBuiltinRules") || !entry["disabledBuiltinRules"].is_array()) {
      entry["disabledBuiltinRules"] = Json::array();
    }
    // Takes the rule out first and adds it back at most once, so switching it off twice still
    // leaves a single entry.
    Json kept = Json::array();
    for (auto& item : entry["disabledBuiltinRules"]) {
      if (!(item.is_string() && item.get_ref<const std::string&>() == rule))
        kept.push_back(std::move(item));
    }
    if (!enabled) kept.push_back(std::string(rule));
    entry["disabledBuiltinRules"] = std::move(kept);
    return;
  }
  if (!entry.contains("customRules") || !entry["customRules"].is_array()) return;
  // Runs on after a match, so custom rules that share an id are switched together.
  for (auto& item : entry["customRules"]) {
    const Json* id = member(item, "id");
    if (id && id->is_string() && id->get_ref<const std::string&>() == rule)
      item["enabled"] = enabled;
  }
}

// Looks at customRules alone: built-in rules live in the catalog and can be switched off but not
// deleted.
void edit_delete_agent_rule(Json& entry, std::string_view rule) {
  if (!entry.contains("customRules") || !entry["customRules"].is_array()) return;
  Json kept = Json::array();
  for (auto& item : entry["customRules"]) {
    const Json* id = member(item, "id");
    if (id && id->is_string() && id->get_ref<const std::string&>() == rule) continue;
    kept.push_back(std::move(item));
  }
  entry["customRules"] = std::move(kept);
}

Json list_agents() { return agent_command("agents_list", Json::object(), nullptr, {}); }

// The lambda refers to the arguments, which works because agent_command runs it before returning
// and does not keep it.
Json set_agent(const std::string& id, bool on) {
  return agent_command("agent_set", Json{{"id", id}, {"enabled", on}}, &id,
                       [&](Json& entry, std::uint64_t now) { edit_set_agent(entry, on, now); });
}

// The server gets the texts as given; trimming and dropping blanks happen in edit_set_agent_rules
// on the local path.
Json set_agent_rules(const std::string& id, const std::vector<std::string>& custom) {
  return agent_command(
      "agent_set_rules", Json{{"id", id}, {"custom", custom}}, &id,
      [&](Json& entry, std::uint64_t now) { edit_set_agent_rules(entry, custom, now); });
}

// The edit takes the agent id as well, because an entry does not carry its own id and the catalog
// lookup needs it.
Json set_agent_rule_enabled(const std::string& id, const std::string& rule, bool enabled) {
  return agent_command(
      "agent_toggle_rule", Json{{"id", id}, {"ruleId", rule}, {"enabled", enabled}}, &id,
      [&](Json& entry, std::uint64_t) { edit_set_agent_rule_enabled(entry, id, rule, enabled); });
}

Json delete_agent_rule(const std::string& id, const std::string& rule) {
  return agent_command("agent_delete_rule", Json{{"id", id}, {"ruleId", rule}}, &id,
                       [&](Json& entry, std::uint64_t) { edit_delete_agent_rule(entry, rule); });
}

}  // namespace brain

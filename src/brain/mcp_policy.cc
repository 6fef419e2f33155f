/*
 * Reads and edits the stored policy that says which tools and memory kinds are on, which words are
 * blocked and which folders are private. A request is parsed by `McpAction::from_json` and applied
 * by `set_mcp_policy`, which locks the store, repairs the policy's shape, makes one change and
 * writes it back. The reply to an edit is the one `get_mcp_policy` gives: the policy as stored,
 * with the fixed catalogs of tools and kinds beside it.
 */
#include "brain/mcp_policy.h"

#include <algorithm>

#include "core/store.h"
#include "core/text.h"

namespace brain {

namespace {

constexpr std::string_view kPolicyStore = "mcp.json";

// The type is tested first because `get_ref` throws on an element that is not a string; stored
// lists may hold other kinds.
bool equals_text(const Json& element, std::string_view text) {
  return element.is_string() && element.get_ref<const std::string&>() == text;
}

bool holds_text(const Json& list, std::string_view text) {
  for (const auto& element : list) {
    if (equals_text(element, text)) return true;
  }
  return false;
}

// Rebuilds the list without the text, which drops every duplicate of it and keeps the order of the
// rest. Elements that are not strings stay.
void remove_text(Json& list, std::string_view text) {
  Json kept = Json::array();
  for (auto& element : list) {
    if (!equals_text(element, text)) kept.push_back(std::move(element));
  }
  list = std::move(kept);
}

}  // namespace

// `action` must be present and a string, so a null there is a type mismatch. The other fields may
// be absent or null, which both leave them unset, but a value of the wrong type fails the whole
// parse. Whether the action is a known one is decided later, in `set_mcp_policy`.
norva::Result<McpAction> McpAction::from_json(const Json& j) {
  McpAction out;
  auto action = j.find("action");
  if (action == j.end()) return norva::error("missing field `action`");
  if (!action->is_string()) return norva::error(ipc::type_mismatch(*action, "a string"));
  out.action = action->get<std::string>();
  if (auto it = j.find("enabled"); it != j.end() && !it->is_null()) {
    if (!it->is_boolean()) return norva::error(ipc::type_mismatch(*it, "a boolean"));
    out.enabled = it->get<bool>();
  }
  struct Field {
    const char* name;
    // Points into `out`, so the loop below fills the three optional texts under one set of rules.
    std::optional<std::string>* slot;
  } texts[] = {{"tool", &out.tool}, {"kind", &out.kind}, {"text", &out.text}};
  for (const auto& field : texts) {
    auto it = j.find(field.name);
    if (it == j.end() || it->is_null()) continue;
    if (!it->is_string()) return norva::error(ipc::type_mismatch(*it, "a string"));
    *field.slot = it->get<std::string>();
  }
  return out;
}

Json tool_catalog() {
  auto tool = [](const char* id, const char* label, const char* group) {
    return Json{{"id", id}, {"label", label}, {"group", group}};
  };
  return Json::array({
      tool("search_notes", "Search your notes", "Notes"),
      tool("read_note", "Read full notes", "Notes"),
      tool("related_notes", "See related notes", "Notes"),
      tool("recent_notes", "List recent notes", "Notes"),
      tool("list_tags", "See your tags", "Notes"),
      tool("ask_notes", "Ask questions answered from your notes", "Notes"),
      tool("recall_memories", "Recall memories", "Memories"),
      tool("get_memory_source", "Open a memory's source note", "Memories"),
      tool("memory_stats", "See memory statistics", "Memories"),
      tool("update_memory", "Suggest memory updates (you approve them)", "Memories"),
      tool("forget_memory", "Suggest forgetting memories (you approve them)", "Memories"),
      tool("create_note", "Create new notes", "Writing"),
  });
}

Json memory_kinds() {
  return Json::array({"fact", "preference", "decision", "event", "relationship", "insight"});
}

Json default_policy() {
  return Json{{"enabled", true},
              {"tools", Json::object()},
              {"kinds", Json::object()},
              {"blockedWords", Json::array()},
              {"privateFolders", Json::array()}};
}

Json get_mcp_policy() {
  return Json{{"policy", norva::read_json(kPolicyStore, default_policy())},
              {"tools", tool_catalog()},
              {"kinds", memory_kinds()}};
}

norva::Result<Json> set_mcp_policy(const McpAction& args) {
  static const std::string_view kActions[] = {"setTool",   "setKind",    "setEnabled",  "addWord",
                                              "addFolder", "removeWord", "removeFolder"};
  // Refused before the lock is taken, so an unknown action leaves the store untouched.
  if (std::find(std::begin(kActions), std::end(kActions), args.action) == std::end(kActions)) {
    return norva::error("Unknown action.");
  }
  {
    // Held across the read, the change and the write. Without it two edits could start from the
    // same policy, and the later write would lose the earlier change.
    auto lock = norva::lock_store(kPolicyStore);
    Json policy = norva::read_json(kPolicyStore, default_policy());
    if (!policy.is_object()) {
      // Null gains the four lists; a store of any other kind is kept beside and starts over the
      // same way.
      if (!policy.is_null()) norva::keep_aside(kPolicyStore);
      policy = Json::object();
    }
    // Each container that is missing or of the wrong type is replaced by an empty one, while sound
    // ones keep their contents. The edits below rely on this: `push_back` or a lookup by key
    // throws on a value of the wrong kind.
    if (!policy.contains("blockedWords") || !policy["blockedWords"].is_array())
      policy["blockedWords"] = Json::array();
    if (!policy.contains("privateFolders") || !policy["privateFolders"].is_array())
      policy["privateFolders"] = Json::array();
    if (!policy.contains("tools") || !policy["tools"].is_object()) policy["tools"] = Json::object();
    if (!policy.contains("kinds") || !policy["kinds"].is_object()) policy["kinds"] = Json::object();
    // A request without the flag means on: `setTool` with only the tool "read_note" stores true
    // for it.
    bool enabled = args.enabled.value_or(true);
    const std::string& action = args.action;
    if (action == "setTool") {
      // The name becomes the key as given, without a look at `tool_catalog`. With no name the
      // policy stays as it is and the call still succeeds.
      if (args.tool) policy["tools"][*args.tool] = enabled;
    } else if (action == "setKind") {
      if (args.kind) policy["kinds"][*args.kind] = enabled;
    } else if (action == "setEnabled") {
      policy["enabled"] = enabled;
    } else if (action == "addWord") {
      if (args.text) {
        // Normalized before the duplicate check, so " Secret " is stored as "secret" and a later
        // "SECRET" adds nothing. Text that is only whitespace becomes empty and is skipped.
        std::string word = norva::lowercase(norva::trim_ws(*args.text));
        if (!word.empty() && !holds_text(policy["blockedWords"], word))
          policy["blockedWords"].push_back(word);
      }
    } else if (action == "addFolder") {
      // Unlike words, folders keep their case and spaces, so "Work" and "work" are two entries.
      if (args.text && !holds_text(policy["privateFolders"], *args.text))
        policy["privateFolders"].push_back(*args.text);
    } else if (action == "removeWord") {
      if (args.text) remove_text(policy["blockedWords"], *args.text);
    } else if (action == "removeFolder") {
      if (args.text) remove_text(policy["privateFolders"], *args.text);
    }
    // Reached for every known action, even one that changed nothing, so the repairs made above are
    // written too.
    norva::write_json(kPolicyStore, policy);
  }
  // The lock's block has closed by now, so this fresh read may already include another caller's
  // later edit.
  return get_mcp_policy();
}

}  // namespace brain

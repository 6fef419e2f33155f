#pragma once

// The brain's six background agents: the built-in catalog, the store agents.json of what the user
// changed, the view that merges the two, and the edits of the agent commands.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"

namespace brain {

using norva::Json;

// The six catalog rows (`CatalogAgent` objects), in view order; built fresh on every call.
std::vector<Json> agent_catalog();

// agents.json as an object whose `agents` member is an object; the older array form converted.
Json read_agents_store();

// The entry of `id` in `store` (created with the catalog default when missing, or when what is
// stored under `id` is not an entry), for changing in place.
Json& ensure_agent_entry(Json& store, std::string_view id);

// The agents view: `agents`, the six catalog agents merged with their stored entries.
Json agents_config_from_store(const Json& store);
// The same view as seen at `now` (milliseconds since the epoch).
Json agents_config_at(const Json& store, std::uint64_t now);

// The last-activity line of an entry at `now`: "-", or the newest text, " · " and its age.
std::string last_activity_line(const Json& entry, std::uint64_t now);

// The edits of the agent commands, applied to one entry.
void edit_set_agent(Json& entry, bool on, std::uint64_t now);
void edit_set_agent_rules(Json& entry, const std::vector<std::string>& custom, std::uint64_t now);
void edit_set_agent_rule_enabled(Json& entry, std::string_view agent_id, std::string_view rule_id,
                                 bool enabled);
void edit_delete_agent_rule(Json& entry, std::string_view rule_id);

// The command bodies: the brain server's agents list when it answers one, else the same edit made
// on agents.json and the view of the store as it then is.
Json list_agents();
Json set_agent(const std::string& id, bool on);
Json set_agent_rules(const std::string& id, const std::vector<std::string>& custom);
Json set_agent_rule_enabled(const std::string& id, const std::string& rule_id, bool enabled);
Json delete_agent_rule(const std::string& id, const std::string& rule_id);

}  // namespace brain

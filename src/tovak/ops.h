#pragma once

// Every operation of the brain server that the core calls, with the time each call may take.
// Nothing here is read from a setting or from the server: the list and its timeouts are the data
// file tovak/lib/operations.json, built into this table and read as it is by the stand-in, so
// changing an operation or a timeout means changing that file.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace tovak {

struct Operation {
  std::string_view name;    // the URL path after the port; `cloud/sync` is two segments
  std::uint64_t timeout_s;  // whole seconds
};

// All named operations, in byte order of their names.
std::span<const Operation> operations();

// The timeout of a named operation; nothing for a name outside the table. `memories_list` answers
// its plain 20 s: `list_memories` with a query asks `memories_list_timeout` instead.
std::optional<std::uint64_t> timeout_of(std::string_view op);

// `memories_list` from `list_memories`: 60 s when the query holds more than white space.
std::uint64_t memories_list_timeout(const std::optional<std::string>& query);

// The entity edits that go through `brain::entity_write` rather than the plain forward.
inline constexpr std::string_view kEntityWrites[] = {
    "entity_confirm",   "entity_rename", "entity_retype",           "entity_delete",
    "entity_merge",     "entity_detach", "entity_add_relationship", "entity_set_relationship",
    "entity_manual_add"};

// A route that `bots_call` may forward: "bots_" then lower-case letters a to z and "_" alone.
bool is_bots_route(std::string_view route);
inline constexpr std::string_view kNotABotsRoute = "not a bots route";

// The timeout of an accepted bots route, from tovak/lib/bots-route-waits.json (which the stand-in
// reads too, to answer before this runs out): its default for any route the file does not name.
std::uint64_t bots_route_timeout(std::string_view route);

}  // namespace tovak

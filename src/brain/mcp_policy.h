#pragma once

// The MCP tool policy: what other AI applications may reach through the MCP server, kept in
// mcp.json (the MCP server enforces it; this side only stores it), with the tool catalog and the
// memory kinds that the interface shows beside it.

#include <optional>
#include <string>
#include <string_view>

#include "core/json.h"
#include "core/result.h"
#include "ipc/args.h"

namespace brain {

using norva::Json;

// One edit of the policy.
struct McpAction {
  static constexpr std::string_view kTypeName = "brain::McpAction";
  std::string action;
  std::optional<bool> enabled;
  std::optional<std::string> tool;
  std::optional<std::string> kind;
  std::optional<std::string> text;

  static norva::Result<McpAction> from_json(const Json& j);
};

// The twelve MCP tools (`id`, `label`, `group`), in catalog order; fresh on every call.
Json tool_catalog();

// The six memory kinds.
Json memory_kinds();

// `enabled` true, `tools` and `kinds` empty objects, `blockedWords` and `privateFolders` empty
// arrays.
Json default_policy();

// The view: `policy` (mcp.json as read, or the default), `tools` and `kinds`.
Json get_mcp_policy();

// Applies one action and answers the view read back, or "Unknown action.".
norva::Result<Json> set_mcp_policy(const McpAction& action);

}  // namespace brain

// The argument reader names the record without its namespace in its messages.
template <>
struct ipc::ArgReader<brain::McpAction> {
  static constexpr std::string_view type_name = brain::McpAction::kTypeName;
  static constexpr bool is_record = true;
  static norva::Result<brain::McpAction> read(const norva::Json& v) {
    if (!v.is_object()) return norva::error(ipc::type_mismatch(v, "struct McpAction"));
    return brain::McpAction::from_json(v);
  }
};

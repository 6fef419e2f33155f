#pragma once

// The MCP server entry: what an AI app (Claude Desktop, Claude Code, any MCP client) puts in its
// own configuration to start Norva's local MCP server. The native core never starts that server;
// it only says how: the runtime, the script, and the two variables the script needs.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"

namespace commands {

using norva::Json;

// Where Claude Desktop keeps its MCP config on Linux (its XDG config folder).
inline constexpr std::string_view kClaudeDesktopConfigPath =
    "~/.config/Claude/claude_desktop_config.json";
inline constexpr std::string_view kLocalOllamaHost = "http://127.0.0.1:11434";
// The key under which the AI apps list Norva's MCP server.
inline constexpr std::string_view kMcpServerName = "norva";

// What the entry is built from, read afresh at each call.
struct McpEntrySources {
  // The process environment as "NAME=value" entries.
  std::vector<std::string> env;
  // The checkout recorded at build time; the fall-back script is tovak/mcp/norva-mcp.js in it.
  std::filesystem::path checkout;
  std::function<std::optional<std::string>()> which_node;
  std::filesystem::path home;
};

// The fixed text shown beside the entry.
std::string mcp_entry_instructions();

// {config, configText, instructions}: the entry as JSON, as text ready to paste (two-space
// indent, no final newline; "" when it cannot be printed) and the instructions.
Json claude_mode_config(const McpEntrySources& sources);

}  // namespace commands

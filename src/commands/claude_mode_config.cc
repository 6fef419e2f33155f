#include "commands/claude_mode_config.h"

#include <utility>

#include "core/home.h"
#include "core/text.h"
#include "ipc/command.h"
#include "tovak/link.h"
#include "tovak/which_node.h"

namespace commands {

namespace {

struct Launch {
  std::string runtime;
  std::string script;
};

// Present and UTF-8 text; an empty value counts as set.
std::optional<std::string> set_value(const std::vector<std::string>& env, std::string_view name) {
  auto value = tovak::env_get(env, name);
  if (!value || !norva::is_valid_utf8(*value)) return std::nullopt;
  return value;
}

// Both variables as given, or else both from the fall-back: a runtime from one place and a script
// from another could be two versions that do not belong together.
Launch launch_of(const McpEntrySources& sources) {
  auto node = set_value(sources.env, "NORVA_MCP_NODE");
  auto entry = set_value(sources.env, "NORVA_MCP_ENTRY");
  if (node && entry) return {*node, *entry};
  Launch launch;
  if (!sources.checkout.empty()) {
    launch.script =
        norva::lossy_utf8((sources.checkout / "tovak" / "mcp" / "norva-mcp.js").string());
  }
  auto found = sources.which_node ? sources.which_node() : std::nullopt;
  launch.runtime = found ? *found : "node";
  return launch;
}

Json entry_of(const Launch& launch, const std::filesystem::path& home) {
  return Json{{"mcpServers",
               {{std::string(kMcpServerName),
                 {{"args", Json::array({launch.script})},
                  {"command", launch.runtime},
                  {"env",
                   {{"NORVA_HOME", norva::lossy_utf8((home / ".norva").string())},
                    {"OLLAMA_HOST", std::string(kLocalOllamaHost)}}}}}}}};
}

// Characters beyond ASCII and the slash are written as they are; a string that is not UTF-8
// cannot be printed and gives "".
std::string printed(const Json& entry) {
  try {
    return entry.dump(2, ' ', false, Json::error_handler_t::strict);
  } catch (const Json::exception&) {
    return "";
  }
}

}  // namespace

std::string mcp_entry_instructions() {
  return "Add this to your AI app's MCP config (Claude Desktop: " +
         std::string(kClaudeDesktopConfigPath) +
         "; Claude Code: `claude mcp add`), then restart the app. This runs Norva's LOCAL MCP "
         "server on this machine: it stays on your computer, talks to your local Ollama if you "
         "have one, and enforces your AI-access rules. Nothing is published to any registry.";
}

Json claude_mode_config(const McpEntrySources& sources) {
  Json entry = entry_of(launch_of(sources), sources.home);
  std::string text = printed(entry);
  return Json{{"config", std::move(entry)},
              {"configText", std::move(text)},
              {"instructions", mcp_entry_instructions()}};
}

namespace {
const ipc::Registration claude_mode_config_command{
    ipc::task("claude_mode_config", ipc::Runner::off_thread, [] {
      return claude_mode_config({tovak::current_environment(), NORVA_SOURCE_DIR,
                                 [] { return brain::which_node(); }, norva::home()});
    })};
}  // namespace

}  // namespace commands

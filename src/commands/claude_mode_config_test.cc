/*
 * Checks the MCP server entry that is offered to AI apps. Most tests call `claude_mode_config`
 * with hand-made sources, so the environment, checkout, runtime search and home folder are all
 * fixed and no real path has to exist. The last test goes through the registered command instead,
 * where the process environment and a temporary home take their place.
 */
#include "commands/claude_mode_config.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ipc/command.h"
#include "ipc/runners.h"
#include "testing/env.h"
#include "testing/temp_home.h"

namespace commands {
namespace {

constexpr const char* kCheckout = "/src/norva";
constexpr const char* kFallbackScript = "/src/norva/tovak/mcp/norva-mcp.js";

// Counts runs of the runtime search, to show when it is skipped.
struct Searched {
  int calls = 0;
};

// The search returns `runtime` and adds to `searched` when one is given. The lambda keeps the bare
// pointer, so the counter must outlive the returned sources.
McpEntrySources sources(std::vector<std::string> env, std::optional<std::string> runtime,
                        Searched* searched = nullptr) {
  return {std::move(env), kCheckout,
          [runtime, searched]() -> std::optional<std::string> {
            if (searched) ++searched->calls;
            return runtime;
          },
          "/home/ann"};
}

// Returns a reference into `reply`. On a temporary, as in `server_of(call())["args"]`, it is good
// only until the end of that full expression. The const `[]` adds no missing key, so the whole
// path must exist.
const Json& server_of(const Json& reply) { return reply["config"]["mcpServers"]["norva"]; }

TEST(ClaudeModeConfig, TakesBothVariablesOrNeither) {
  // The byte 0xff occurs nowhere in valid UTF-8.
  const std::string bad_utf8 = std::string("NORVA_MCP_NODE=/opt/n\xff");
  struct Case {
    const char* what;
    std::vector<std::string> env;
    std::optional<std::string> runtime;  // what the runtime search finds
    std::string command;
    std::string script;
    // False when both variables are usable, since the search must then not run at all.
    bool searches;
  };
  // The two variables stand or fall together. In the last row the script is well formed, but the
  // unusable runtime beside it means that "/x/mcp.js" is dropped too and the fall-back script is
  // used. An empty runtime is still a set one, so it is passed on as "".
  const Case cases[] = {
      {"both set, to paths that do not exist",
       {"NORVA_MCP_NODE=/nowhere/node", "NORVA_MCP_ENTRY=/nowhere/mcp.js"},
       "/usr/bin/node",
       "/nowhere/node",
       "/nowhere/mcp.js",
       false},
      {"only the runtime set: its value is not used",
       {"NORVA_MCP_NODE=/mine/node"},
       "/usr/bin/node",
       "/usr/bin/node",
       kFallbackScript,
       true},
      {"only the script set: its value is not used",
       {"NORVA_MCP_ENTRY=/mine/mcp.js"},
       "/usr/bin/node",
       "/usr/bin/node",
       kFallbackScript,
       true},
      {"neither set and no runtime on the machine",
       {},
       std::nullopt,
       "node",
       kFallbackScript,
       true},
      {"an empty runtime counts as set",
       {"NORVA_MCP_NODE=", "NORVA_MCP_ENTRY=/x/mcp.js"},
       "/usr/bin/node",
       "",
       "/x/mcp.js",
       false},
      {"a value that is not UTF-8 counts as not set",
       {bad_utf8, "NORVA_MCP_ENTRY=/x/mcp.js"},
       std::nullopt,
       "node",
       kFallbackScript,
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Searched searched;
    Json reply = claude_mode_config(sources(c.env, c.runtime, &searched));
    EXPECT_EQ(server_of(reply)["command"], c.command);
    EXPECT_EQ(server_of(reply)["args"], Json::array({c.script}));
    // Asks only whether the search ran, not how often.
    EXPECT_EQ(searched.calls > 0, c.searches);
  }
}

// All three variables contradict the sources, and none may show in the entry: the data folder
// comes from `home` and the Ollama address from a constant.
TEST(ClaudeModeConfig, DataFolderAndModelServerNeverComeFromTheEnvironment) {
  Json reply = claude_mode_config(sources(
      {"NORVA_HOME=/elsewhere", "OLLAMA_HOST=http://10.0.0.9:11434", "HOME=/other"}, "node"));
  EXPECT_EQ(server_of(reply)["env"],
            (Json{{"NORVA_HOME", "/home/ann/.norva"}, {"OLLAMA_HOST", "http://127.0.0.1:11434"}}));

  // A home that already ends in a slash must not give "//.norva".
  McpEntrySources root = sources({}, std::nullopt);
  root.home = "/";
  EXPECT_EQ(server_of(claude_mode_config(root))["env"]["NORVA_HOME"], "/.norva");
}

TEST(ClaudeModeConfig, ConfigTextIsTheEntryPrettyPrintedOnFourteenLines) {
  Json reply = claude_mode_config(sources(
      {"NORVA_MCP_NODE=/opt/nöde/bin/node", "NORVA_MCP_ENTRY=/a \"b\"\\c/mcp.js"}, std::nullopt));
  // The script /a "b"\c/mcp.js has two quotes and a backslash, and each gains a backslash in the
  // text. The "ö" and the slashes stay as they are, and no newline follows the last brace.
  const std::string expected =
      "{\n"
      "  \"mcpServers\": {\n"
      "    \"norva\": {\n"
      "      \"args\": [\n"
      "        \"/a \\\"b\\\"\\\\c/mcp.js\"\n"
      "      ],\n"
      "      \"command\": \"/opt/nöde/bin/node\",\n"
      "      \"env\": {\n"
      "        \"NORVA_HOME\": \"/home/ann/.norva\",\n"
      "        \"OLLAMA_HOST\": \"http://127.0.0.1:11434\"\n"
      "      }\n"
      "    }\n"
      "  }\n"
      "}";
  EXPECT_EQ(reply["configText"], expected);
  EXPECT_EQ(server_of(reply)["args"][0], "/a \"b\"\\c/mcp.js");
  auto parsed = norva::parse_json(reply["configText"].get<std::string>());
  ASSERT_TRUE(parsed);
  // Parsing the text must give back the very entry in `config`, so a user who pastes it gets the
  // same settings.
  EXPECT_EQ(*parsed, reply["config"]);
}

// With no checkout the script is "", not the relative path tovak/mcp/norva-mcp.js, whose meaning
// would depend on the folder it is started from. The list still has its one element.
TEST(ClaudeModeConfig, WithoutARecordedCheckoutTheScriptIsEmpty) {
  McpEntrySources none = sources({}, "/usr/bin/node");
  none.checkout.clear();
  EXPECT_EQ(server_of(claude_mode_config(none))["args"], Json::array({""}));
}

// The wording is written out in full, config path included, so a change to either must be made
// here as well.
TEST(ClaudeModeConfig, InstructionsAreTheFixedText) {
  EXPECT_EQ(mcp_entry_instructions(),
            "Add this to your AI app's MCP config (Claude Desktop: "
            "~/.config/Claude/claude_desktop_config.json; Claude Code: `claude mcp add`), then "
            "restart the app. This runs Norva's LOCAL MCP server on this machine: it stays on "
            "your computer, talks to your local Ollama if you have one, and enforces your "
            "AI-access rules. Nothing is published to any registry.");
}

TEST(ClaudeModeConfig, CommandReadsTheProcessEnvironmentAtEachCall) {
  testing_support::TempHome home;
  const ipc::Command* command = ipc::Registry::global().find("claude_mode_config");
  ASSERT_NE(command, nullptr);
  EXPECT_EQ(command->way, ipc::Way::task_no_args);
  EXPECT_EQ(command->runner, ipc::Runner::off_thread);

  // Uses EXPECT because GoogleTest's ASSERT macros cannot be used in a function that returns a
  // value. The extra argument must be ignored by a command that takes none.
  auto call = [&] {
    ipc::Reply reply = ipc::run_guarded(*command, ipc::Payload::of(Json{{"ignored", 1}}));
    EXPECT_TRUE(reply.ok);
    return *norva::parse_json(reply.value_json);
  };
  {
    testing_support::ScopedEnv node("NORVA_MCP_NODE", "/given/node");
    testing_support::ScopedEnv entry("NORVA_MCP_ENTRY", "/given/norva-mcp.js");
    Json first = call();
    EXPECT_EQ(server_of(first)["command"], "/given/node");
    EXPECT_EQ(server_of(first)["args"], Json::array({"/given/norva-mcp.js"}));
    EXPECT_EQ(server_of(first)["env"]["NORVA_HOME"], (home.path() / ".norva").string());
    EXPECT_EQ(call(), first);
  }
  // With neither variable set, the script must come from the checkout recorded at build time,
  // which also shows that the earlier values were not remembered. The runtime is left unchecked,
  // as it depends on what this machine has.
  testing_support::ScopedEnv node("NORVA_MCP_NODE", std::nullopt);
  testing_support::ScopedEnv entry("NORVA_MCP_ENTRY", std::nullopt);
  EXPECT_EQ(server_of(call())["args"],
            Json::array({std::string(NORVA_SOURCE_DIR) + "/tovak/mcp/norva-mcp.js"}));
}

}  // namespace
}  // namespace commands

/*
 * Runs the assistant setup commands against a recording or a down server and compares their
 * replies, request bodies and timeouts with exact texts. One test covers successful calls with
 * their argument defaults, and the others cover a down server, a failing server, unknown ops and
 * malformed arguments. The down and failure tests walk the shared kCommands table and match their
 * own arrays to it by index, so these have to change together. Bodies and replies are compared as
 * serialized text, which makes key order and spacing part of what is checked.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "commands/rows_testing.h"

namespace commands {
namespace {

using norva::Json;
using row_tests::call;
using row_tests::RecordingServer;

// The tail of a JSON object without its opening brace: a test puts `{"dryRun":false,` or
// `{"dryRun":true,` in front to get the whole reply, because the bridge reply repeats the dryRun
// value in force.
const std::string kBridgeDown =
    R"("error":"The local bridge service is unavailable.","ok":false,"unavailable":true})";

// Covers how arguments turn into a body. An absent or null `force` is sent as false and an absent
// or null `dryRun` as true, while null for `includeMcp`, `decisions` or `operation` is sent as
// null. A null `name` is left out but an empty one is sent. Arguments that a command doesn't know,
// such as `ignored`, are dropped.
TEST(AssistantSetupCommands, SendTheirBodiesToTheirOperationsWithTheirTimeouts) {
  struct Case {
    const char* command;
    Json args;
    // The operation expected in the request path. It differs from the command only for
    // claudemode_action, where the `op` argument selects it: "drift" goes to
    // claudemode_drift_diff, and "pluginOn" and "pluginOff" both go to claudemode_plugin_set, told
    // apart by `enabled`.
    std::string op;
    // The exact body text. Its keys stand in alphabetical order, whatever the order in `args`.
    std::string sent;
    std::uint64_t timeout;
  } cases[] = {
      {"claude_export",
       {{"selection", {{{"path", "/h/a.md"}}}}, {"includeMcp", nullptr}, {"destZip", ""}},
       "claude_export",
       R"({"destZip":"","includeMcp":null,"selection":[{"path":"/h/a.md"}]})",
       120},
      {"claude_export",
       {{"selection", "not a list"}, {"includeMcp", {{"name", "x"}}}, {"destZip", "/z.zip"}},
       "claude_export",
       R"({"destZip":"/z.zip","includeMcp":{"name":"x"},"selection":"not a list"})",
       120},
      {"claude_import_preview",
       {{"zipPath", "../x"}},
       "claude_import_preview",
       R"({"zipPath":"../x"})",
       60},
      {"claude_import_apply",
       {{"zipPath", "/z.zip"}, {"decisions", nullptr}},
       "claude_import_apply",
       R"({"decisions":null,"zipPath":"/z.zip"})",
       120},
      {"claude_import_apply",
       {{"zipPath", "/z.zip"}, {"decisions", Json::object()}},
       "claude_import_apply",
       R"({"decisions":{},"zipPath":"/z.zip"})",
       120},
      {"claude_import_undo",
       {{"backupDir", "/"}},
       "claude_import_undo",
       R"({"backupDir":"/"})",
       60},
      {"claude_mcp_list", {{"ignored", 1}}, "claude_mcp_list", "{}", 15},
      {"claudemode_inventory", Json::object(), "claudemode_inventory", R"({"force":false})", 30},
      {"claudemode_inventory",
       {{"force", nullptr}},
       "claudemode_inventory",
       R"({"force":false})",
       30},
      {"claudemode_inventory", {{"force", true}}, "claudemode_inventory", R"({"force":true})", 30},
      {"claudemode_action", {{"op", "pin"}, {"key", "a"}}, "claudemode_pin", R"({"key":"a"})", 120},
      {"claudemode_action",
       {{"op", "drift"}, {"key", "k"}, {"name", nullptr}},
       "claudemode_drift_diff",
       R"({"key":"k"})",
       120},
      {"claudemode_action",
       {{"op", "dismiss"}, {"key", ""}, {"name", ""}},
       "claudemode_dismiss",
       R"({"key":"","name":""})",
       120},
      {"claudemode_action",
       {{"op", "shadowDiff"}, {"key", "k"}, {"name", "n"}},
       "claudemode_shadow_diff",
       R"({"key":"k","name":"n"})",
       120},
      {"claudemode_action",
       {{"op", "pluginOn"}, {"key", "a@m,b@m"}},
       "claudemode_plugin_set",
       R"({"enabled":true,"key":"a@m,b@m"})",
       120},
      {"claudemode_action",
       {{"op", "pluginOff"}, {"key", "a@m"}, {"name", "A"}},
       "claudemode_plugin_set",
       R"({"enabled":false,"key":"a@m","name":"A"})",
       120},
      {"openaimode_inventory",
       {{"force", nullptr}},
       "openaimode_inventory",
       R"({"force":false})",
       90},
      {"openaimode_inventory", {{"force", true}}, "openaimode_inventory", R"({"force":true})", 90},
      {"openaimode_apply_bridge",
       {{"operation", nullptr}},
       "openaimode_apply_bridge",
       R"({"dryRun":true,"operation":null})",
       120},
      {"openaimode_apply_bridge",
       {{"operation", 7}, {"dryRun", nullptr}},
       "openaimode_apply_bridge",
       R"({"dryRun":true,"operation":7})",
       120},
      {"openaimode_apply_bridge",
       {{"operation", {{"kind", "copy-skills"}}}, {"dryRun", false}},
       "openaimode_apply_bridge",
       R"({"dryRun":false,"operation":{"kind":"copy-skills"}})",
       120},
  };
  // One server serves the whole table, so what it recorded has to be cleared before each case.
  RecordingServer server;
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.command) + " " + c.args.dump());
    // Requests and link calls are two separate records. If either were left uncleared, its size
    // check below would fail from the second case on.
    server.forget();
    server.link.calls.clear();
    EXPECT_EQ(call(c.command, c.args), R"(value {"seen":true})");
    auto requests = server.requests();
    // An ASSERT, because the lines below index element 0 and must not run on an empty list.
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].path, "/" + c.op);
    EXPECT_EQ(requests[0].body, c.sent);
    // The timeout is taken from the link's record of the call, whereas path and body come from the
    // request that reached the server.
    ASSERT_EQ(server.link.calls.size(), 1u);
    EXPECT_EQ(server.link.calls[0].timeout_seconds, c.timeout);
  }
}

// A command with arguments that it accepts, so that the reply depends on the server's state and
// not on argument checks.
struct Command {
  const char* name;
  Json args;
};

// The order matters: entry i belongs to replies[i] in the down test and to expected[i] and ops[i]
// in the failure test. A new command needs an entry at the same position in all of them. The
// bridge entry passes `dryRun` false, not the default true, so that its replies show the given
// value coming back.
const Command kCommands[] = {
    {"claude_export", {{"selection", nullptr}, {"includeMcp", nullptr}, {"destZip", "/z.zip"}}},
    {"claude_import_preview", {{"zipPath", "/z.zip"}}},
    {"claude_import_apply", {{"zipPath", "/z.zip"}, {"decisions", nullptr}}},
    {"claude_import_undo", {{"backupDir", "/b"}}},
    {"claude_mcp_list", Json::object()},
    {"claudemode_inventory", Json::object()},
    {"claudemode_action", {{"op", "pin"}, {"key", "k"}}},
    {"openaimode_inventory", Json::object()},
    {"openaimode_apply_bridge", {{"operation", nullptr}, {"dryRun", false}}},
};

// The offline replies differ in shape from command to command: some carry `ok` false,
// claude_mcp_list has an empty `servers` list, and the inventories have empty counts and lists.
TEST(AssistantSetupCommands, DownRepliesAreTheirOwnAndSendNothing) {
  // In kCommands order. The last one joins `{"dryRun":false,` with kBridgeDown into one object.
  const std::string replies[] = {
      R"({"error":"Norva brain is unavailable","ok":false,"unavailable":true})",
      R"({"ok":false,"unavailable":true})",
      R"({"ok":false,"unavailable":true})",
      R"({"ok":false,"unavailable":true})",
      R"({"servers":[],"unavailable":true})",
      R"({"artifactList":[],"artifacts":{"broken":0,"byType":{},"total":0},"enabled":false,)"
      R"("findings":[],"unavailable":true})",
      R"({"unavailable":true})",
      R"({"artifactList":[],"artifacts":{"broken":0,"bySyncClass":{},"byType":{},"total":0},)"
      R"("enabled":false,"findings":[],"unavailable":true})",
      R"({"dryRun":false,)" + kBridgeDown,
  };
  // Without a handler, as no call is expected to reach this server.
  brain::FakeServerForTesting down(false, nullptr);
  for (std::size_t i = 0; i < std::size(kCommands); ++i) {
    EXPECT_EQ(call(kCommands[i].name, kCommands[i].args), "value " + replies[i])
        << kCommands[i].name;
  }
  // An op outside the table is not even looked at while the server is down.
  EXPECT_EQ(call("claudemode_action", {{"op", "Pin"}, {"key", "k"}}),
            R"(value {"unavailable":true})");
  // Without `dryRun` in the arguments the reply shows true, so the default is applied even when
  // nothing is sent.
  EXPECT_EQ(call("openaimode_apply_bridge", {{"operation", 1}}),
            R"(value {"dryRun":true,)" + kBridgeDown);
  // Checked once at the end, so it covers the loop and both single calls above: the commands
  // answer without trying the link.
  EXPECT_TRUE(down.calls.empty());
}

// The first seven commands hand on the server's error text. The two openaimode commands replace it
// with the reply they also give while the server is down.
TEST(AssistantSetupCommands, FailedCallsKeepTheirTextExceptOnTheBridge) {
  const std::string kept = R"(value {"error":"zip is not readable","ok":false})";
  const std::string expected[] = {
      kept,
      kept,
      kept,
      kept,
      kept,
      kept,
      kept,
      R"(value {"artifactList":[],"artifacts":{"broken":0,"bySyncClass":{},"byType":{},)"
      R"("total":0},"enabled":false,"findings":[],"unavailable":true})",
      R"(value {"dryRun":false,)" + kBridgeDown,
  };
  // The operation behind each kCommands entry, under which the answer is set. It is claudemode_pin
  // for claudemode_action because that entry passes the op "pin".
  const std::string ops[] = {
      "claude_export",      "claude_import_preview", "claude_import_apply",
      "claude_import_undo", "claude_mcp_list",       "claudemode_inventory",
      "claudemode_pin",     "openaimode_inventory",  "openaimode_apply_bridge"};
  RecordingServer server;
  for (std::size_t i = 0; i < std::size(kCommands); ++i) {
    // A refusal sent by a server that is up, unlike the down test where no call is made.
    server.answer(ops[i], R"({"ok":false,"error":"zip is not readable"})");
    EXPECT_EQ(call(kCommands[i].name, kCommands[i].args), expected[i]) << kCommands[i].name;
  }
  // A success that is not an object passes as it came.
  for (std::size_t i = 0; i < std::size(kCommands); ++i) {
    // The `data` member is unwrapped and becomes the value. An array passes even for the commands
    // whose offline reply is an object, so the shape isn't checked on success.
    server.answer(ops[i], R"({"ok":true,"data":[null,"x"]})");
    EXPECT_EQ(call(kCommands[i].name, kCommands[i].args), R"(value [null,"x"])")
        << kCommands[i].name;
  }
}

// Ops are matched exactly: another case, a space at either end or an empty text is unknown. The
// operation names behind the ops, such as "claudemode_pin", aren't accepted either.
TEST(AssistantSetupCommands, UnknownClaudeModeOpsAreAnsweredWithoutACall) {
  RecordingServer server;
  for (const char* op : {"Pin", "PIN", " pin", "pin ", "", "plugin_set", "claudemode_pin"}) {
    EXPECT_EQ(call("claudemode_action", {{"op", op}, {"key", "k"}}),
              R"(value {"error":"unknown claudemode op","unavailable":true})")
        << "'" << op << "'";
  }
  // The server is up here, so the empty record shows that the op itself was refused.
  EXPECT_TRUE(server.requests().empty());
}

// An absent key and a null one are different mistakes. `selection` may be null but not absent,
// while `destZip` must be a string and is refused as null.
TEST(AssistantSetupCommands, MalformedArgumentsAreRefusedBeforeAnythingIsSent) {
  const std::string bad = "reject invalid args `";
  // Builds the text for an absent key, which names key and command twice. For "op" and
  // "claudemode_action" it ends in "command claudemode_action missing required key op".
  auto missing = [&](const char* key, const char* command) {
    return bad + key + "` for command `" + command + "`: command " + command +
           " missing required key " + key;
  };
  // Each case has a single mistake, so the expected text doesn't depend on the order in which
  // arguments are checked.
  struct Case {
    const char* command;
    Json args;
    std::string expected;
  } cases[] = {
      {"claude_export",
       {{"selection", nullptr}, {"destZip", "/z.zip"}},
       missing("includeMcp", "claude_export")},
      {"claude_export",
       {{"includeMcp", nullptr}, {"destZip", "/z.zip"}},
       missing("selection", "claude_export")},
      {"claude_export",
       {{"selection", nullptr}, {"includeMcp", nullptr}, {"destZip", nullptr}},
       bad + "destZip` for command `claude_export`: invalid type: null, expected a string"},
      {"claude_import_apply", {{"zipPath", "/z.zip"}}, missing("decisions", "claude_import_apply")},
      {"claude_import_undo",
       {{"backupDir", 3}},
       bad + "backupDir` for command `claude_import_undo`: invalid type: integer, expected a "
             "string"},
      {"claudemode_action", {{"key", "k"}}, missing("op", "claudemode_action")},
      {"claudemode_action", {{"op", "pin"}}, missing("key", "claudemode_action")},
      {"claudemode_action",
       {{"op", "pin"}, {"key", "k"}, {"name", 1}},
       bad + "name` for command `claudemode_action`: invalid type: integer, expected a string"},
      {"claudemode_inventory",
       {{"force", "true"}},
       bad + "force` for command `claudemode_inventory`: invalid type: string, expected a "
             "boolean"},
      {"openaimode_inventory",
       {{"force", 1}},
       bad + "force` for command `openaimode_inventory`: invalid type: integer, expected a "
             "boolean"},
      {"openaimode_apply_bridge",
       {{"dryRun", true}},
       missing("operation", "openaimode_apply_bridge")},
      {"openaimode_apply_bridge",
       {{"operation", nullptr}, {"dryRun", "false"}},
       bad + "dryRun` for command `openaimode_apply_bridge`: invalid type: string, "
             "expected a boolean"},
  };
  RecordingServer server;
  for (const auto& c : cases) {
    EXPECT_EQ(call(c.command, c.args), c.expected) << c.command << " " << c.args.dump();
  }
  // One check after the loop is enough, since a request from any of the cases would still be on
  // record.
  EXPECT_TRUE(server.requests().empty());
}

}  // namespace
}  // namespace commands

/*
 * Checks the Security log and agent key commands from both sides: what they send, and what they
 * give back. Bodies, fixed replies and refusals are compared as text through tables. The last test
 * sets answers on a recording server and then makes the calls, to show that a successful reply
 * comes through without being filtered or replaced.
 */
#include <gtest/gtest.h>

#include "commands/team/team_testing.h"

namespace commands {
namespace {

using namespace team_tests;

TEST(SecurityLogCommands, SendTheirBodiesByteForByte) {
  // `filter_body` tests whether a filter was found, not its value, so `false` and `7` go out as
  // they are. A null filter must count as not given, or the body would be `null` instead of `{}`.
  // Arguments a command does not declare are dropped: `audit_stats` ignores a filter, and
  // `agent_key_rotate` sends `id` without the `secret` beside it.
  const Sent cases[] = {
      // The filter is the whole body, whatever JSON it is; {} when there is none.
      {"audit_list", Json::object(), "{}"},
      {"audit_list", {{"filter", nullptr}}, "{}"},
      {"audit_list",
       {{"filter", {{"q", "Key"}, {"limit", 100}, {"actions", {"b.x", "a.y"}}}}},
       R"({"actions":["b.x","a.y"],"limit":100,"q":"Key"})"},
      {"audit_list", {{"filter", Json::array({"credential", 1})}}, R"(["credential",1])"},
      {"audit_list", {{"filter", "since yesterday"}}, R"("since yesterday")"},
      {"audit_list", {{"filter", 7}}, "7"},
      {"audit_list", {{"filter", false}}, "false"},
      {"audit_list", {{"filter", Json::object()}}, "{}"},
      {"audit_stats", {{"filter", {{"q", "x"}}}}, "{}"},
      {"team_audit_sync", Json::object(), "{}"},
      {"agent_keys_list", {{"id", "k1"}}, "{}"},
      // Both labels always, the command does not judge the name.
      {"agent_key_issue", Json::object(), R"({"client":null,"name":null})"},
      {"agent_key_issue",
       {{"name", nullptr}, {"client", "cli"}},
       R"({"client":"cli","name":null})"},
      {"agent_key_issue",
       {{"name", "=HYPERLINK(\"x\")\nbot"}, {"client", ""}},
       R"({"client":"","name":"=HYPERLINK(\"x\")\nbot"})"},
      {"agent_key_rotate", {{"id", "k1"}, {"secret", "nvk_x"}}, R"({"id":"k1"})"},
      {"agent_key_revoke", {{"id", ""}}, R"({"id":""})"},
  };
  expect_sent(cases);
  // The export has a table of its own because the expected timeout is given once for a whole
  // table, and this command waits 60 seconds. An empty list is a filter like any other and goes
  // out as `[]`, not `{}`.
  const Sent exports[] = {
      {"audit_export", Json::object(), "{}"},
      {"audit_export",
       {{"filter", {{"format", "json"}, {"category", "credential"}}}},
       R"({"category":"credential","format":"json"})"},
      {"audit_export", {{"filter", Json::array()}}, "[]"},
  };
  expect_sent(exports, 60);
}

TEST(SecurityLogCommands, AnswerTheirFixedReplyWhenDownOrFailedAndDropTheText) {
  // The fixed reply is the same whether the server is down or the call failed, so one text per row
  // covers both. The list and statistics replies keep their usual fields, empty or zero, next to
  // `unavailable`.
  const struct {
    const char* command;
    Json args;
    std::string fixed;
    // Rows that give no timeout expect 20 seconds; only `audit_export` sets its own, 60.
    std::uint64_t timeout_s = 20;
  } cases[] = {
      {"audit_list", Json::object(), R"({"events":[],"total":0,"unavailable":true})"},
      {"audit_stats", Json::object(),
       R"({"byCategory":{},"bySeverity":{},"total":0,"unavailable":true})"},
      {"audit_export", {{"filter", {{"format", "csv"}}}}, kUnavailable, 60},
      {"team_audit_sync", Json::object(), kUnavailable},
      {"agent_keys_list", Json::object(), R"({"keys":[],"unavailable":true})"},
      {"agent_key_issue", {{"name", "n"}}, kUnavailable},
      {"agent_key_rotate", {{"id", "k1"}}, kUnavailable},
      {"agent_key_revoke", {{"id", "k1"}}, kUnavailable},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(outline(c.command, c.args), guarded(c.command, c.fixed, c.timeout_s)) << c.command;
  }
}

TEST(SecurityLogCommands, RefuseABadKeyArgumentBeforeSending) {
  const std::string bad = "reject invalid args `";
  // An id under another name, such as `keyId`, counts as missing: the key must match exactly.
  const std::pair<const char*, Json> no_id[] = {
      {"agent_key_revoke", Json::object()},
      {"agent_key_revoke", {{"keyId", "k1"}}},
      {"agent_key_rotate", Json::object()},
  };
  for (const auto& [command, args] : no_id) {
    // For `agent_key_revoke` this builds "reject invalid args `id` for command `agent_key_revoke`:
    // command agent_key_revoke missing required key id". The chain of `+` works because `bad` is a
    // std::string; two C strings could not be added.
    EXPECT_EQ(refusal(command, args), bad + "id` for command `" + command + "`: command " +
                                          command + " missing required key id");
  }
  // These rows have the key but with a wrong type, so the refusal names the type found. Null is
  // refused for the required `id`, while `agent_key_issue` accepts a null `name`.
  const struct {
    const char* command;
    Json args;
    std::string expected;
  } cases[] = {
      {"agent_key_revoke",
       {{"id", nullptr}},
       "id` for command `agent_key_revoke`: invalid type: null, expected a string"},
      {"agent_key_rotate",
       {{"id", 12}},
       "id` for command `agent_key_rotate`: invalid type: integer, expected a string"},
      {"agent_key_issue",
       {{"name", 5}},
       "name` for command `agent_key_issue`: invalid type: integer, expected a string"},
      // `name` is read before `client`.
      {"agent_key_issue",
       {{"client", Json::array()}, {"name", true}},
       "name` for command `agent_key_issue`: invalid type: boolean, expected a string"},
      {"agent_key_issue",
       {{"name", "n"}, {"client", {{"a", 1}}}},
       "client` for command `agent_key_issue`: invalid type: map, expected a string"},
  };
  for (const auto& c : cases) EXPECT_EQ(refusal(c.command, c.args), bad + c.expected);
}

TEST(SecurityLogCommands, TheServersAnswerPassesUnchangedSecretAndRevokedKeysIncluded) {
  // `server` is not passed to `call`; an answer is stored under the operation's name and has to be
  // set before the call that should get it.
  RecordingServer server;
  server.answer("agent_key_issue",
                R"({"ok":true,"data":{"secret":"nvk_Ab-_9\u00e9","ok":true,"name":"bot","id":"k1",)"
                R"("client":null}})");
  EXPECT_EQ(call("agent_key_issue", {{"name", "bot"}}),
            R"(value {"client":null,"id":"k1","name":"bot","ok":true,"secret":"nvk_Ab-_9é"})");
  // The key with status `revoked` must stay in the list, with its null `lastUsedAt` kept rather
  // than left out.
  server.answer("agent_keys_list",
                R"({"ok":true,"data":{"ok":true,"keys":[{"status":"revoked","id":"k1",)"
                R"("lastUsedAt":null,"createdAt":1700000000000}]}})");
  EXPECT_EQ(
      call("agent_keys_list", Json::object()),
      R"(value {"keys":[{"createdAt":1700000000000,"id":"k1","lastUsedAt":null,"status":"revoked"}],)"
      R"("ok":true})");
  // A refusal carried in the data reaches the interface with its words.
  server.answer("agent_key_rotate",
                R"({"ok":true,"data":{"ok":false,"error":"That key was revoked."}})");
  // The outer `ok` is true, so the call counts as successful and the fixed unavailable reply is
  // not used, although the data says `"ok":false`.
  EXPECT_EQ(call("agent_key_rotate", {{"id", "k1"}}),
            R"(value {"error":"That key was revoked.","ok":false})");
}

}  // namespace
}  // namespace commands

/*
 * Checks the AI app commands from both ends: the exact body and timeout sent to the brain server,
 * and the reply for each kind of answer. A server that is down and a call that fails must give the
 * same fixed reply, while a success passes through untouched. Bad arguments must be refused before
 * either of these comes into play.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "commands/rows_testing.h"

namespace commands {
namespace {

using norva::Json;
using namespace row_tests;

const std::string kOfflineState =
    R"({"apps":[],"error":"brain_offline","serverName":"norva",)"
    R"("totals":{"actionable":0,"connected":0,"installed":0,"total":0}})";

// Dumping the id as JSON adds the quotes and any escapes, so the expected text holds for any id.
std::string offline_change(const std::string& app_id) {
  return R"({"changedAppId":)" + Json(app_id).dump() + R"(,"error":"brain_offline","ok":false})";
}

TEST(AiAppCommands, SendTheirBodiesByteForByteWithTheirTimeouts) {
  // The last number is the timeout in seconds. The probe row passes an array as its arguments and
  // still sends `{}`, since the command declares none.
  const SentBody cases[] = {
      {"ai_apps_state", {{"ignored", 1}}, "{}", 20},
      {"ai_app_set",
       {{"appId", "cursor"}, {"connected", true}},
       R"({"appId":"cursor","connected":true})",
       60},
      // Neither trimmed nor tested for emptiness: the server decides what an id is.
      {"ai_app_set",
       {{"connected", false}, {"appId", "  claude-code\t"}, {"other", "x"}},
       R"({"appId":"  claude-code\t","connected":false})",
       60},
      {"ai_app_set", {{"appId", ""}, {"connected", true}}, R"({"appId":"","connected":true})", 60},
      {"ai_app_probe", Json::array({1}), "{}", 30},
  };
  expect_bodies_sent(cases);
}

TEST(AiAppCommands, DownAndFailedAnswerTheFixedRepliesAndSuccessPassesUnchanged) {
  const std::pair<Json, std::string> changes[] = {
      {{{"appId", "cursor"}, {"connected", true}}, offline_change("cursor")},
      {{{"appId", ""}, {"connected", true}}, offline_change("")},
      {{{"appId", " padded "}, {"connected", false}}, offline_change(" padded ")},
  };
  struct Case {
    const char* command;
    Json args;
    std::string fixed;
  };
  std::vector<Case> cases = {{"ai_apps_state", Json::object(), kOfflineState},
                             {"ai_app_probe", Json::object(), kBrainOfflineRefusal}};
  for (const auto& [args, fixed] : changes) cases.push_back({"ai_app_set", args, fixed});

  // Three ways to fail: a refusal with a message, an `ok` that is 1 instead of true, and a body
  // that is not JSON. The refusal's own message is dropped for the fixed reply.
  const std::string failures[] = {R"({"ok":false,"error":"cursor config is broken"})",
                                  R"({"ok":1,"data":{"apps":[]}})", "<html>"};
  // Whatever the server answers on success passes as it came: no changedAppId is added.
  const std::string successes[] = {R"({"ok":true,"data":{"ok":false,"error":"unknown_app"}})",
                                   R"({"ok":true,"data":[1,"two"]})", R"({"ok":true,"data":"x"})",
                                   R"({"ok":true,"data":null})", R"({"ok":true})"};
  // Paired by index with `successes`, so add to both together. An `ok` of false inside `data` is
  // still a success, and a missing `data` reads as null.
  const std::string passed[] = {R"({"error":"unknown_app","ok":false})", R"([1,"two"])", R"("x")",
                                "null", "null"};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.command) + " " + c.args.dump());
    expect_reply_while_down(c.command, c.args, c.fixed);
    RecordingServer server;
    expect_reply_to_each(server, c.command, c.args, failures, c.fixed);
    for (std::size_t i = 0; i < std::size(successes); ++i) {
      server.answer(c.command, successes[i]);
      EXPECT_EQ(call(c.command, c.args), "value " + passed[i]) << successes[i];
    }
  }
}

// The row with `appId` 5 lacks `connected` as well, yet only `appId` is reported: checking stops
// at the first bad argument in declared order. The string "true" is not taken for a boolean.
TEST(AiAppCommands, AChangeWithoutBothArgumentsIsRefusedBeforeAnythingIsSent) {
  const std::string bad = "reject invalid args `";
  const std::string at = "` for command `ai_app_set`: ";
  struct Case {
    Json args;
    std::string expected;
  } cases[] = {
      {Json::object(), bad + "appId" + at + "command ai_app_set missing required key appId"},
      {{{"appId", "cursor"}},
       bad + "connected" + at + "command ai_app_set missing required key connected"},
      {{{"appId", "cursor"}, {"connected", nullptr}},
       bad + "connected" + at + "invalid type: null, expected a boolean"},
      {{{"appId", "cursor"}, {"connected", "true"}},
       bad + "connected" + at + "invalid type: string, expected a boolean"},
      {{{"appId", 5}}, bad + "appId" + at + "invalid type: integer, expected a string"},
      {{{"appId", nullptr}, {"connected", true}},
       bad + "appId" + at + "invalid type: null, expected a string"},
  };
  RecordingServer server;
  for (const auto& c : cases) {
    EXPECT_EQ(call("ai_app_set", c.args), c.expected) << c.args.dump();
  }
  {
    // Arguments are checked before the server's state, so a bad call is refused even while it is
    // down, instead of getting the offline reply. The null answer is enough because no call gets
    // that far.
    brain::FakeServerForTesting down(false, nullptr);
    EXPECT_EQ(call("ai_app_set", {{"appId", "cursor"}}),
              bad + "connected" + at + "command ai_app_set missing required key connected");
  }
  EXPECT_TRUE(server.requests().empty());
}

}  // namespace
}  // namespace commands

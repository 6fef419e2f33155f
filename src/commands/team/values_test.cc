// Values into and out of the team-service rows: every argument type of these rows against every
// kind of JSON value, and the server's data passed back with its keys in byte order at any depth
// and its numbers as they were written.

#include <gtest/gtest.h>

#include <string>

#include "commands/team/team_testing.h"

namespace commands {
namespace {

using namespace team_tests;

// One argument of each type these rows declare, with the other arguments of its row filled in.
struct Slot {
  const char* type;
  const char* command;
  const char* key;
  Json others;
};

const Slot kSlots[] = {
    {"text", "team_create", "name", Json::object()},
    {"optional text", "team_set_active", "teamId", Json::object()},
    {"JSON value", "share_link_create", "selection", Json::object()},
    {"optional JSON value", "team_brain_share", "entityChanges", {{"selection", 1}}},
    {"optional flag", "team_skill_candidates", "force", Json::object()},
};

// What a call sends under the slot's key, or how it is refused (the reason alone).
std::string outcome(const Slot& slot, const std::optional<Json>& value) {
  Json args = slot.others;
  if (value) args[slot.key] = *value;
  brain::FakeServerForTesting server(true, [](std::string_view, const Json&) { return Json(); });
  std::string reply = call(slot.command, args);
  if (server.calls.empty()) {
    auto reason = reply.find("`: ");
    return reason == std::string::npos ? reply : "refused: " + reply.substr(reason + 3);
  }
  return server.calls[0].body.at(slot.key).dump();
}

TEST(TeamArguments, EachTypeAgainstEveryKindOfValue) {
  const std::string missing = "refused: command team_create missing required key name";
  // absent, null, false, 0, -1, 1.5, 2^64-1, "", "x", [], {}
  const std::optional<Json> values[] = {std::nullopt, Json(),           Json(false),   Json(0),
                                        Json(-1),     Json(1.5),        Json(~0ull),   Json(""),
                                        Json("x"),    Json::array({1}), Json::object()};
  auto wrong = [](const char* found, const char* expected) {
    return std::string("refused: invalid type: ") + found + ", expected " + expected;
  };
  const std::string s = "a string", b = "a boolean";
  const std::vector<std::string> expected[] = {
      // text
      {missing, wrong("null", "a string"), wrong("boolean", "a string"),
       wrong("integer", "a string"), wrong("integer", "a string"),
       wrong("floating point", "a string"), wrong("integer", "a string"), R"("")", R"("x")",
       wrong("sequence", "a string"), wrong("map", "a string")},
      // optional text: absent and null are sent as null
      {"null", "null", wrong("boolean", "a string"), wrong("integer", "a string"),
       wrong("integer", "a string"), wrong("floating point", "a string"),
       wrong("integer", "a string"), R"("")", R"("x")", wrong("sequence", "a string"),
       wrong("map", "a string")},
      // JSON value: anything, null too, but it must be there
      {"refused: command share_link_create missing required key selection", "null", "false", "0",
       "-1", "1.5", "18446744073709551615", R"("")", R"("x")", "[1]", "{}"},
      // optional JSON value: anything; absent and null are null
      {"null", "null", "false", "0", "-1", "1.5", "18446744073709551615", R"("")", R"("x")", "[1]",
       "{}"},
      // optional flag: its default when absent or null
      {"false", "false", "false", wrong("integer", "a boolean"), wrong("integer", "a boolean"),
       wrong("floating point", "a boolean"), wrong("integer", "a boolean"),
       wrong("string", "a boolean"), wrong("string", "a boolean"), wrong("sequence", "a boolean"),
       wrong("map", "a boolean")},
  };
  for (std::size_t i = 0; i < std::size(kSlots); ++i) {
    for (std::size_t j = 0; j < std::size(values); ++j) {
      SCOPED_TRACE(std::string(kSlots[i].type) + " given " +
                   (values[j] ? values[j]->dump() : "nothing"));
      EXPECT_EQ(outcome(kSlots[i], values[j]), expected[i][j]);
    }
  }
}

TEST(TeamArguments, AnyPayloadThatIsNotAnObjectCarriesNoKeys) {
  for (const Json& payload : {Json(), Json("name"), Json::array({"A"}), Json(3)}) {
    EXPECT_EQ(refusal("team_create", payload),
              "reject invalid args `name` for command `team_create`: command team_create missing "
              "required key name")
        << payload.dump();
    brain::FakeServerForTesting server(true, [](std::string_view, const Json&) { return Json(); });
    EXPECT_EQ(call("invite_create", payload), "value null");
    ASSERT_EQ(server.calls.size(), 1u);
    EXPECT_EQ(server.calls[0].body,
              Json({{"email", nullptr}, {"role", nullptr}, {"teamId", nullptr}}));
  }
}

TEST(TeamData, ThePassedBackValueIsSortedAtEveryDepthAndLosesNoNumber) {
  struct Case {
    const char* name;
    std::string answered;
    std::string reply;
  } cases[] = {
      {"keys in byte order at depth",
       R"({"ok":true,"data":{"teams":[{"role":"admin","id":"t1","Name":"A"}],"b":{"z":{"y":0,"X":0}},"activeTeamId":"t1"}})",
       R"(value {"activeTeamId":"t1","b":{"z":{"X":0,"y":0}},"teams":[{"Name":"A","id":"t1","role":"admin"}]})"},
      {"numbers as written",
       R"({"ok":true,"data":{"u":18446744073709551615,"i":-9223372036854775808,"f":0.1,"e":1e300,"g":2.5e-8}})",
       R"(value {"e":1e+300,"f":0.1,"g":2.5e-08,"i":-9223372036854775808,"u":18446744073709551615})"},
      {"not an object", R"({"ok":true,"data":[3,"x",null]})", R"(value [3,"x",null])"},
      {"no data", R"({"ok":true})", "value null"},
      {"other keys of the envelope ignored", R"({"data":{"a":1},"ok":true,"error":"no"})",
       R"(value {"a":1})"},
  };
  RecordingServer server;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    server.answer("teams_list", c.answered);
    server.answer("team_session", c.answered);
    EXPECT_EQ(call("teams_list", Json::object()), c.reply);
    EXPECT_EQ(call("team_session", Json::object()), c.reply);
  }
}

TEST(TeamData, WhatASelectionHoldsReachesTheServerUnchanged) {
  RecordingServer server;
  auto selection = norva::parse_json(
      R"({"skills":["b","a"],"n":{"u":18446744073709551615,"f":0.30000000000000004,"z":-0.0},"Agents":[{"y":1,"X":[]}]})");
  ASSERT_TRUE(selection);
  call("team_brain_share", {{"selection", *selection}});
  ASSERT_EQ(server.requests().size(), 1u);
  EXPECT_EQ(
      server.requests()[0].body,
      R"({"entityChanges":null,"name":null,"note":null,)"
      R"("selection":{"Agents":[{"X":[],"y":1}],"n":{"f":0.30000000000000004,"u":18446744073709551615,"z":-0.0},"skills":["b","a"]},)"
      R"("teamId":null})");
}

}  // namespace
}  // namespace commands

/*
 * Checks the team brain commands: the bodies they send, the text they pass on from a failed call,
 * and the arguments they refuse. Most of the detail is in the defaults and in which values go
 * through unexamined, since selections and entity lists may be any JSON while flags and texts are
 * checked for type. Expected bodies and refusals are literal text.
 */
#include <gtest/gtest.h>

#include "commands/team/team_testing.h"

namespace commands {
namespace {

using namespace team_tests;

TEST(TeamBrainCommands, SendTheirBodiesByteForByte) {
  // Mixes unsorted keys, an empty list and a nested object. When sent, the keys are sorted at both
  // levels, but `skills` stays `["b","a"]`, because the order of a list is part of its content.
  const Json selection = {
      {"skills", {"b", "a"}}, {"agents", Json::array()}, {"Z", {{"y", 1}, {"X", 2}}}};
  // A flag left out or null takes its default, and the defaults differ: `force` becomes false,
  // `shared` becomes true. Only an explicit `shared: false` stops sharing. `entityIds` must be
  // present but may hold anything, so null and 7 are both sent on. Optional arguments of
  // `team_brain_share` go out as null when absent, so the body has the same five keys each time.
  const Sent cases[] = {
      {"team_brain_summary", {{"teamId", "t1"}}, "{}"},
      {"team_brain_buckets", Json::object(), "{}"},
      {"team_entity_candidates", Json::object(), "{}"},
      {"team_skill_candidates", Json::object(), R"({"force":false})"},
      {"team_skill_candidates", {{"force", nullptr}}, R"({"force":false})"},
      {"team_skill_candidates", {{"force", true}}, R"({"force":true})"},
      {"entity_team_shares", Json::object(), "{}"},
      {"entity_team_share_set",
       {{"entityIds", {"e2", "e1"}}},
       R"({"entityIds":["e2","e1"],"shared":true,"teamId":null})"},
      {"entity_team_share_set",
       {{"entityIds", nullptr}, {"shared", nullptr}, {"teamId", "t1"}},
       R"({"entityIds":null,"shared":true,"teamId":"t1"})"},
      {"entity_team_share_set",
       {{"entityIds", 7}, {"shared", false}},
       R"({"entityIds":7,"shared":false,"teamId":null})"},
      {"team_brain_share",
       {{"selection", selection}},
       R"({"entityChanges":null,"name":null,"note":null,"selection":{"Z":{"X":2,"y":1},"agents":[],"skills":["b","a"]},"teamId":null})"},
      {"team_brain_share",
       {{"selection", nullptr},
        {"name", "Team Brain"},
        {"note", ""},
        {"teamId", "t1"},
        {"entityChanges", {{"remove", {"k1"}}, {"add", Json::array()}}}},
       R"({"entityChanges":{"add":[],"remove":["k1"]},"name":"Team Brain","note":"","selection":null,"teamId":"t1"})"},
      {"team_brain_share",
       {{"selection", "all"}, {"entityChanges", nullptr}},
       R"({"entityChanges":null,"name":null,"note":null,"selection":"all","teamId":null})"},
      {"team_brain_status", Json::object(), R"({"teamId":null})"},
      {"team_brain_status", {{"teamId", "t1"}}, R"({"teamId":"t1"})"},
  };
  expect_sent(cases);
}

TEST(TeamBrainCommands, PassAFailedCallsTextOn) {
  // An empty list or object is enough for `entityIds` and `selection`: they must be present, but
  // their content is not checked before the call.
  const std::pair<const char*, Json> commands[] = {
      {"team_brain_summary", Json::object()},
      {"team_brain_buckets", Json::object()},
      {"team_entity_candidates", Json::object()},
      {"team_skill_candidates", Json::object()},
      {"entity_team_shares", Json::object()},
      {"entity_team_share_set", {{"entityIds", Json::array()}}},
      {"team_brain_share", {{"selection", Json::object()}}},
      {"team_brain_status", Json::object()},
  };
  for (const auto& [command, args] : commands) {
    EXPECT_EQ(outline(command, args), unguarded(command)) << command;
  }
}

TEST(TeamBrainCommands, RefuseTheFirstBadArgumentBeforeSending) {
  // The first row has a wrong `name` too, but `selection` is declared earlier and its absence is
  // reported first. In the second, `note` is named before `teamId` for the same reason. Flags are
  // not converted: the text "false" and the number 1 are refused rather than read as a boolean.
  const BadArgs cases[] = {
      {"team_brain_share",
       {{"name", 5}},
       "selection` for command `team_brain_share`: command team_brain_share missing required key "
       "selection"},
      {"team_brain_share",
       {{"selection", Json::object()}, {"note", 5}, {"teamId", 6}},
       "note` for command `team_brain_share`: invalid type: integer, expected a string"},
      {"entity_team_share_set",
       {{"shared", true}},
       "entityIds` for command `entity_team_share_set`: command entity_team_share_set missing "
       "required key entityIds"},
      {"entity_team_share_set",
       {{"entityIds", Json::array()}, {"shared", "false"}},
       "shared` for command `entity_team_share_set`: invalid type: string, expected a boolean"},
      {"team_skill_candidates",
       {{"force", "true"}},
       "force` for command `team_skill_candidates`: invalid type: string, expected a boolean"},
      {"team_skill_candidates",
       {{"force", 1}},
       "force` for command `team_skill_candidates`: invalid type: integer, expected a boolean"},
  };
  expect_refused(cases);
}

}  // namespace
}  // namespace commands

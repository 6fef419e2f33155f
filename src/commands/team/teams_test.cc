/*
 * Checks the team rows from outside, calling each command by name with three tables: the exact
 * body it sends, its reply when the server is down or the call fails, and its refusal of bad
 * arguments. The first two tables name every row of teams.cc, so a new row needs an entry in both.
 */
#include <gtest/gtest.h>

#include "commands/team/team_testing.h"

namespace commands {
namespace {

using namespace team_tests;

TEST(TeamCommands, SendTheirBodiesByteForByte) {
  // Undeclared keys such as `force` and `role` are dropped, and declared ones go out in byte order
  // whatever order they came in. Only types are checked, so "sometimes" passes as a sync mode. An
  // absent team is sent as null, but "" stays "".
  const Sent cases[] = {
      {"teams_list", {{"teamId", "t1"}}, "{}"},
      {"team_create", {{"name", ""}}, R"({"name":""})"},
      {"team_create", {{"name", "  Acme  "}}, R"({"name":"  Acme  "})"},
      {"team_rename", {{"name", "B"}, {"teamId", "t1"}}, R"({"name":"B","teamId":"t1"})"},
      {"team_delete", {{"teamId", "t1"}}, R"({"teamId":"t1"})"},
      {"team_leave", {{"teamId", "t1"}, {"force", true}}, R"({"teamId":"t1"})"},
      {"team_set_active", Json::object(), R"({"teamId":null})"},
      {"team_set_active", {{"teamId", nullptr}}, R"({"teamId":null})"},
      {"team_set_active", {{"teamId", ""}}, R"({"teamId":""})"},
      {"team_sync_mode_set",
       {{"teamId", "t1"}, {"syncMode", "sometimes"}},
       R"({"syncMode":"sometimes","teamId":"t1"})"},
      {"team_member_promote",
       {{"teamId", "t1"}, {"membershipId", "m1"}, {"role", "owner"}},
       R"({"membershipId":"m1","teamId":"t1"})"},
      {"team_member_remove",
       {{"teamId", "t1"}, {"membershipId", "m1"}},
       R"({"membershipId":"m1","teamId":"t1"})"},
      {"team_join_info", Json::object(), R"({"teamId":null})"},
      {"team_join_rotate", {{"teamId", "t\u00e9"}}, "{\"teamId\":\"t\u00e9\"}"},
  };
  // No timeout is given, so every row here is held to the default 20 seconds.
  expect_sent(cases);
}

TEST(TeamCommands, PassAFailedCallsTextOn) {
  // The arguments must be valid: a refused call never reaches the server, and its outline would
  // show the refusal instead.
  const std::pair<const char*, Json> commands[] = {
      {"teams_list", Json::object()},
      {"team_create", {{"name", "A"}}},
      {"team_rename", {{"teamId", "t"}, {"name", "A"}}},
      {"team_delete", {{"teamId", "t"}}},
      {"team_leave", {{"teamId", "t"}}},
      {"team_set_active", Json::object()},
      {"team_sync_mode_set", {{"teamId", "t"}, {"syncMode", "auto"}}},
      {"team_member_promote", {{"teamId", "t"}, {"membershipId", "m"}}},
      {"team_member_remove", {{"teamId", "t"}, {"membershipId", "m"}}},
      {"team_join_info", Json::object()},
      {"team_join_rotate", Json::object()},
  };
  for (const auto& [command, args] : commands) {
    EXPECT_EQ(outline(command, args), unguarded(command)) << command;
  }
}

TEST(TeamCommands, RefuseTheFirstBadArgumentBeforeSending) {
  // Arguments are checked in the order the row declares them: `team_rename` with {} lacks both
  // keys, yet names `teamId`, declared before `name`.
  const BadArgs cases[] = {
      {"team_rename",
       {{"teamId", "t"}},
       "name` for command `team_rename`: command team_rename missing required key name"},
      {"team_rename", Json::object(),
       "teamId` for command `team_rename`: command team_rename missing required key teamId"},
      {"team_create",
       {{"name", nullptr}},
       "name` for command `team_create`: invalid type: null, expected a string"},
      {"team_set_active",
       {{"teamId", 42}},
       "teamId` for command `team_set_active`: invalid type: integer, expected a string"},
      {"team_sync_mode_set",
       {{"teamId", "t"}, {"syncMode", true}},
       "syncMode` for command `team_sync_mode_set`: invalid type: boolean, expected a string"},
      {"team_member_remove",
       {{"teamId", Json::array()}},
       "teamId` for command `team_member_remove`: invalid type: sequence, expected a string"},
  };
  expect_refused(cases);
}

}  // namespace
}  // namespace commands

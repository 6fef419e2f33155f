/*
 * Drives the team invitation commands by name and compares plain text: the JSON body each one
 * sends, the outcome when the call fails, and the refusal of bad arguments. Each test is a table
 * handed to a shared helper or loop, so a new case is a new row. The expected text is written out
 * by hand, so a change in key order, null handling or wording fails a row.
 */
#include <gtest/gtest.h>

#include "commands/team/team_testing.h"

namespace commands {
namespace {

using namespace team_tests;

TEST(InviteCommands, SendTheirBodiesByteForByte) {
  // Keys are expected in sorted order, whatever order the arguments came in: `teamId`, `inviteId`
  // goes out as `inviteId`, `teamId`. An optional text left out becomes null, while an empty one
  // stays `""`. `invites_list` is given a `teamId` and must still send `{}`.
  const Sent cases[] = {
      {"team_invites_list", {{"teamId", "t1"}}, R"({"teamId":"t1"})"},
      {"team_invite_cancel",
       {{"teamId", "t1"}, {"inviteId", "i1"}},
       R"({"inviteId":"i1","teamId":"t1"})"},
      {"invite_create", Json::object(), R"({"email":null,"role":null,"teamId":null})"},
      {"invite_create", {{"teamId", "t1"}}, R"({"email":null,"role":null,"teamId":"t1"})"},
      {"invite_create",
       {{"email", "x@y.z"}, {"role", "owner"}, {"teamId", ""}},
       R"({"email":"x@y.z","role":"owner","teamId":""})"},
      {"invite_preview", {{"code", ""}}, R"({"code":""})"},
      {"invite_accept",
       {{"code", "norva://invite?code=abcdEFGH_12"}},
       R"({"code":"norva://invite?code=abcdEFGH_12"})"},
      {"invite_accept_by_id", {{"inviteId", "i1"}}, R"({"inviteId":"i1"})"},
      {"invite_reject", {{"inviteId", "i1"}}, R"({"inviteId":"i1"})"},
      {"invites_list", {{"teamId", "t1"}}, "{}"},
  };
  expect_sent(cases);
}

TEST(InviteCommands, PassAFailedCallsTextOn) {
  // Each row holds just enough arguments to get past the argument check; otherwise the refusal
  // would come before the call whose failure is tested.
  const std::pair<const char*, Json> commands[] = {
      {"team_invites_list", {{"teamId", "t"}}},
      {"team_invite_cancel", {{"teamId", "t"}, {"inviteId", "i"}}},
      {"invite_create", Json::object()},
      {"invite_preview", {{"code", "c"}}},
      {"invite_accept", {{"code", "c"}}},
      {"invite_accept_by_id", {{"inviteId", "i"}}},
      {"invite_reject", {{"inviteId", "i"}}},
      {"invites_list", Json::object()},
  };
  for (const auto& [command, args] : commands) {
    EXPECT_EQ(outline(command, args), unguarded(command)) << command;
  }
}

TEST(InviteCommands, RefuseTheFirstBadArgumentBeforeSending) {
  // The expected texts begin inside the opening backquote, at the key's name. A missing key and a
  // null one are worded differently. `team_invite_cancel` without arguments must name `teamId`, so
  // keys are checked in declared order, not in the body's sorted order.
  const BadArgs cases[] = {
      {"invite_accept", Json::object(),
       "code` for command `invite_accept`: command invite_accept missing required key code"},
      {"invite_create",
       {{"email", 5}},
       "email` for command `invite_create`: invalid type: integer, expected a string"},
      {"team_invite_cancel",
       {{"teamId", "t"}},
       "inviteId` for command `team_invite_cancel`: command team_invite_cancel missing required "
       "key inviteId"},
      {"team_invite_cancel", Json::object(),
       "teamId` for command `team_invite_cancel`: command team_invite_cancel missing required key "
       "teamId"},
      {"invite_reject",
       {{"inviteId", nullptr}},
       "inviteId` for command `invite_reject`: invalid type: null, expected a string"},
  };
  expect_refused(cases);
}

}  // namespace
}  // namespace commands

/*
 * Checks the commands for configuration pushes, the roster, import codes and share links against
 * literal text. One table fixes the body sent, one the outcome of a failed call, and one the
 * refusal given when an argument is missing or of the wrong type. The commands are reached by
 * name, so a renamed registration or argument key shows up here.
 */
#include <gtest/gtest.h>

#include "commands/team/team_testing.h"

namespace commands {
namespace {

using namespace team_tests;

TEST(PushCommands, SendTheirBodiesByteForByte) {
  // Required texts are checked for presence and type, not content: an empty `pushId` is still
  // sent. `selection` takes any JSON, so an explicit null passes and goes out as null. Inside it
  // object keys are sorted but lists keep their order, so `["z","a"]` stays as given. A share link
  // without a name sends null, with no title made up here.
  const Sent cases[] = {
      {"config_team_roster", Json::object(), R"({"teamId":null})"},
      {"config_pushes_list", Json::object(), R"({"teamId":null})"},
      {"config_pushes_list", {{"teamId", "t1"}}, R"({"teamId":"t1"})"},
      {"config_push_sync", {{"pushId", ""}}, R"({"pushId":"","teamId":null})"},
      {"config_push_delete",
       {{"pushId", "p1"}, {"teamId", "t1"}},
       R"({"pushId":"p1","teamId":"t1"})"},
      {"config_item_sync",
       {{"pushId", "p1"}, {"itemKey", "skill:x"}},
       R"({"itemKey":"skill:x","pushId":"p1","teamId":null})"},
      {"config_item_unsync",
       {{"pushId", "p1"}, {"itemKey", "agent:y"}, {"teamId", "t1"}},
       R"({"itemKey":"agent:y","pushId":"p1","teamId":"t1"})"},
      {"config_import_code", {{"importCode", "AB-cd_12"}}, R"({"importCode":"AB-cd_12"})"},
      {"share_link_create",
       {{"selection", nullptr}},
       R"({"description":null,"name":null,"selection":null})"},
      {"share_link_create",
       {{"selection", {{"mcp", true}, {"includeMcp", {"z", "a"}}, {"listed", false}}},
        {"name", "Kit"}},
       R"({"description":null,"name":"Kit","selection":{"includeMcp":["z","a"],"listed":false,"mcp":true}})"},
  };
  expect_sent(cases);
}

TEST(PushCommands, PassAFailedCallsTextOn) {
  // Only the required arguments are given. The optional `teamId`, `name` and `description` are
  // left out, which must not stop the call from being made.
  const std::pair<const char*, Json> commands[] = {
      {"config_team_roster", Json::object()},
      {"config_pushes_list", Json::object()},
      {"config_push_sync", {{"pushId", "p"}}},
      {"config_push_delete", {{"pushId", "p"}}},
      {"config_item_sync", {{"pushId", "p"}, {"itemKey", "k"}}},
      {"config_item_unsync", {{"pushId", "p"}, {"itemKey", "k"}}},
      {"config_import_code", {{"importCode", "c"}}},
      {"share_link_create", {{"selection", Json::object()}}},
  };
  for (const auto& [command, args] : commands) {
    // These commands are registered as unguarded, so the failed call's own text must appear in the
    // reply rather than a fixed answer. The streamed name tells which row broke, and the loop goes
    // on after a mismatch.
    EXPECT_EQ(outline(command, args), unguarded(command)) << command;
  }
}

TEST(PushCommands, RefuseTheFirstBadArgumentBeforeSending) {
  // With no arguments `config_item_sync` names `pushId`; once that is given, it names `itemKey`. A
  // stray key such as `code` is not reported itself, only the `importCode` that is missing. The
  // null `selection` passes, so the refusal falls on `description`. An optional argument is still
  // checked for type when present, as `teamId: false` shows.
  const BadArgs cases[] = {
      {"config_item_sync",
       {{"pushId", "p"}},
       "itemKey` for command `config_item_sync`: command config_item_sync missing required key "
       "itemKey"},
      {"config_item_sync", Json::object(),
       "pushId` for command `config_item_sync`: command config_item_sync missing required key "
       "pushId"},
      {"config_import_code",
       {{"code", "AB-cd_12"}},
       "importCode` for command `config_import_code`: command config_import_code missing required "
       "key importCode"},
      {"share_link_create",
       {{"name", "Kit"}},
       "selection` for command `share_link_create`: command share_link_create missing required "
       "key selection"},
      {"share_link_create",
       {{"selection", nullptr}, {"description", 3}},
       "description` for command `share_link_create`: invalid type: integer, expected a string"},
      {"config_team_roster",
       {{"teamId", false}},
       "teamId` for command `config_team_roster`: invalid type: boolean, expected a string"},
  };
  expect_refused(cases);
}

}  // namespace
}  // namespace commands

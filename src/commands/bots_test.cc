/*
 * Runs the bots_call command through the command layer against a fake brain server. A route of the
 * right form is sent once with the timeout for its name, and the outcome comes back as `ok` with
 * `data` or `error`. The tests keep two kinds of failure apart: a badly formed route gets an
 * ordinary reply with `ok` false, while a missing or mistyped one rejects the command itself.
 */
#include "commands/bots.h"

#include <gtest/gtest.h>

#include "brain/link.h"
#include "ipc/command.h"
#include "testing/commands.h"

namespace commands {
namespace {

using brain::FakeServerForTesting;
using norva::Json;
using testing_support::parsed;
using testing_support::reply_value;
using testing_support::run_command;

// The whole reply, for the test that expects a rejection; run_value gives just the value of a call
// that was answered.
ipc::Reply run(const Json& args) { return run_command("bots_call", args); }

Json run_value(const Json& args) { return reply_value("bots_call", args); }

TEST(BotsCall, RoutesThatAreSentAndTheirTimeouts) {
  // Near misses show that special timeouts belong to whole names: bots_helper_install gets 40
  // seconds, but bots_helper_instal and bots_helper_installs get the usual 30. The bare prefix
  // "bots_" is a valid route too.
  const std::pair<const char*, std::uint64_t> routes[] = {
      {"bots_", 30},
      {"bots_list", 30},
      {"bots__", 30},
      {"bots_broker", 150},
      {"bots_ai_models", 150},
      {"bots_connectors", 150},
      {"bots_claude_status", 150},
      {"bots_market_save", 200},
      {"bots_market_publish", 200},
      {"bots_engine_check", 60},
      {"bots_helper_install", 40},
      {"bots_helper_uninstall", 40},
      {"bots_helper_installs", 30},
      {"bots_helper_instal", 30},
      {"bots_brokers", 30},
      {"bots_engine_checkx", 30},
  };
  for (const auto& [route, timeout] : routes) {
    SCOPED_TRACE(route);
    // A new server for each route, so that the count of one call holds without clearing anything.
    FakeServerForTesting server(true, [](std::string_view, const Json&) -> norva::Result<Json> {
      return parsed(R"({"threads":[]})");
    });
    EXPECT_EQ(run_value({{"route", route}}), parsed(R"({"ok":true,"data":{"threads":[]}})"));
    ASSERT_EQ(server.calls.size(), 1u);
    EXPECT_EQ(server.calls[0].op, route);
    EXPECT_EQ(server.calls[0].timeout_seconds, timeout);
  }
}

TEST(BotsCall, RoutesOfAnyOtherFormAreRefusedWithoutACall) {
  // Only lowercase ASCII letters and underscores may follow "bots_". The explicit length 11 keeps
  // the zero byte and the "x" after the nine characters of bots_list; without it the text would
  // end there and be a valid route.
  const std::string routes[] = {"bots",
                                "",
                                "Bots_list",
                                "bots_List",
                                "bots_list2",
                                "bots_list-all",
                                "bots_list all",
                                "bots_list.json",
                                "bots_l\u00efst",
                                "bots_list\xff",
                                std::string("bots_list\0x", 11),
                                "xbots_list",
                                " bots_list",
                                "bots/list",
                                "memories_list"};
  // The server is up and would answer, so an empty call record shows that the route's form stopped
  // the call.
  FakeServerForTesting server(
      true, [](std::string_view, const Json&) -> norva::Result<Json> { return Json::object(); });
  for (const auto& route : routes) {
    SCOPED_TRACE(route);
    EXPECT_EQ(run_value({{"route", route}, {"args", {{"a", 1}}}}),
              parsed(R"({"ok":false,"error":"not a bots route"})"));
  }
  EXPECT_TRUE(server.calls.empty());
}

// Null counts as absent and becomes {}. Other values, be they arrays, texts, numbers or false, go
// out unchanged, since the core doesn't require an object.
TEST(BotsCall, ArgumentsAreSentAsGivenAndAbsentOnesAsAnEmptyObject) {
  const std::pair<Json, Json> cases[] = {
      {{{"route", "bots_list"}}, Json::object()},
      {{{"route", "bots_list"}, {"args", nullptr}}, Json::object()},
      {{{"route", "bots_list"}, {"args", Json::array({1, "a"})}}, Json::array({1, "a"})},
      {{{"route", "bots_list"}, {"args", "text"}}, Json("text")},
      {{{"route", "bots_list"}, {"args", 4.5}}, Json(4.5)},
      {{{"route", "bots_list"}, {"args", false}}, Json(false)},
      {{{"route", "bots_list"}, {"args", {{"threadId", "t1"}, {"limit", 20}}}},
       {{"threadId", "t1"}, {"limit", 20}}},
  };
  for (const auto& [args, body] : cases) {
    SCOPED_TRACE(args.dump());
    FakeServerForTesting server(
        true, [](std::string_view, const Json&) -> norva::Result<Json> { return Json(); });
    // Null data still counts as success, and the `data` key stays in the reply.
    EXPECT_EQ(run_value(args), parsed(R"({"ok":true,"data":null})"));
    ASSERT_EQ(server.calls.size(), 1u);
    EXPECT_EQ(server.calls[0].body, body);
  }
}

TEST(BotsCall, FailuresCarryTheLinksOrTheServersTextUnchanged) {
  {
    FakeServerForTesting down(false, nullptr);
    EXPECT_EQ(run_value({{"route", "bots_list"}}),
              parsed(R"({"ok":false,"error":"tovak not running"})"));
    EXPECT_EQ(down.calls.size(), 1u) << "no up-check first: the link itself answers";
  }
  // An empty error text stays empty; no default wording takes its place.
  for (const char* text : {"", "tovak error", "bots_list is not available in this brain server.",
                           "operation timed out"}) {
    FakeServerForTesting failing(true, [&](std::string_view, const Json&) -> norva::Result<Json> {
      return norva::error(text);
    });
    EXPECT_EQ(run_value({{"route", "bots_list"}}), (Json{{"ok", false}, {"error", text}}));
  }
}

TEST(BotsCall, OnlyAMissingOrMistypedRouteRejectsTheCall) {
  FakeServerForTesting server(true, nullptr);
  // Absent, null, a number and a list: a route has to be a string, and a list holding one valid
  // route isn't unpacked.
  for (const Json& args : {Json::object(), Json{{"route", nullptr}}, Json{{"route", 7}},
                           Json{{"route", {"bots_list"}}}}) {
    ipc::Reply reply = run(args);
    EXPECT_FALSE(reply.ok) << args.dump();
    // Only the beginning is compared, because the rest of the text depends on the kind of mistake.
    EXPECT_TRUE(reply.error.starts_with("invalid args `route` for command `bots_call`"))
        << reply.error;
  }
  EXPECT_TRUE(server.calls.empty());
}

}  // namespace
}  // namespace commands

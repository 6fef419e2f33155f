#include <gtest/gtest.h>

#include "commands/rows_testing.h"

namespace commands {
namespace {

using norva::Json;
using namespace row_tests;

// Keys stand in sorted order, the order in which Json writes them out.
const std::string kStatusOffline =
    R"({"connected":false,"lastSyncAt":null,"memoryCount":0,"processedCount":0,"ready":false,)"
    R"("stats":{},"username":null})";
// Joined into a longer expected text below, so spacing and key order count.
const std::string kLinkedinEmptyProfile =
    R"({"employers":[],"headline":"","name":"","ownCompanies":[],"ownProducts":[],"source":"",)"
    R"("summary":"","updatedAt":0,"usesTools":[]})";

// Absent, null and empty are told apart: a mode that is absent or null goes out as "commit", an
// empty one as it is. An absent limit or days is sent as null, -3 days is not clamped, and the
// undeclared argument x is dropped.
TEST(LinkedinCommands, SendTheirBodiesByteForByteWithTheirTimeouts) {
  // The last number of a row is the timeout in seconds: 600 for the two imports, 20 for the rest.
  const SentBody cases[] = {
      {"linkedin_status", Json::object(), "{}", 20},
      {"linkedin_connect", Json::object(), R"({"username":null})", 20},
      {"linkedin_connect", {{"username", "  ann-lee "}}, R"({"username":"  ann-lee "})", 20},
      {"linkedin_disconnect", {{"x", true}}, "{}", 20},
      {"linkedin_set_cadence", Json::object(), R"({"days":null})", 20},
      {"linkedin_set_cadence", {{"days", -3}}, R"({"days":-3})", 20},
      {"linkedin_import_now", Json::object(), R"({"limit":null,"mode":"commit"})", 600},
      {"linkedin_import_now", {{"mode", ""}}, R"({"limit":null,"mode":""})", 600},
      {"linkedin_import_now",
       {{"mode", nullptr}, {"limit", 5}},
       R"({"limit":5,"mode":"commit"})",
       600},
      {"linkedin_sync", Json::object(), R"({"limit":null,"mode":"commit"})", 600},
      {"linkedin_sync", {{"mode", "dry"}, {"limit", 0}}, R"({"limit":0,"mode":"dry"})", 600},
      {"user_profile_build_from_linkedin", {{"username", nullptr}}, R"({"username":null})", 20},
      {"user_profile_build_from_linkedin", {{"username", "ann"}}, R"({"username":"ann"})", 20},
      {"user_profile_build_from_linkedin",
       {{"username", {{"b", 1}, {"a", Json::array({2})}}}},
       R"({"username":{"a":[2],"b":1}})",
       20},
      {"user_profile_build_from_linkedin", {{"username", 12}}, R"({"username":12})", 20},
  };
  expect_bodies_sent(cases);
}

TEST(LinkedinCommands, DownAndFailedGiveTheSameFixedReplyAndDropTheText) {
  // user_profile_build_from_linkedin is not in this table because its fallback is worked out at
  // call time.
  const std::pair<const char*, std::string> cases[] = {
      {"linkedin_status", kStatusOffline},           {"linkedin_connect", kBrainOfflineRefusal},
      {"linkedin_disconnect", R"({"ok":true})"},     {"linkedin_set_cadence", kBrainOfflineRefusal},
      {"linkedin_import_now", kBrainOfflineRefusal}, {"linkedin_sync", kBrainOfflineRefusal},
  };
  // Three ways to fail with the server up: a refusal whose text must not reach the reply, an ok
  // that is the number 1 and not true, and a body that is not JSON.
  const std::string failures[] = {R"({"ok":false,"error":"profile is private"})",
                                  R"({"ok":1,"data":{"connected":true}})", "<html>"};
  for (const auto& [command, fixed] : cases) {
    SCOPED_TRACE(command);
    expect_reply_while_down(command, {{"username", "ann"}}, fixed);
    RecordingServer server;
    expect_reply_to_each(server, command, {{"username", "ann"}}, failures, fixed);
    // A good answer after the failures still passes through, even when its data is a bare string
    // and not an object.
    server.answer(command, R"({"ok":true,"data":"text"})");
    EXPECT_EQ(call(command, Json::object()), R"(value "text")");
  }
}

TEST(LinkedinCommands, BuildingTheProfileFallsBackOnTheProfileAsItStands) {
  // Left open after the profile key, so that each check appends its own profile and the closing
  // brace.
  const std::string tovak_down = R"(value {"error":"tovak_down","ok":false,"profile":)";
  {
    brain::FakeServerForTesting down(false, nullptr);
    EXPECT_EQ(call("user_profile_build_from_linkedin", {{"username", "ann"}}),
              tovak_down + kLinkedinEmptyProfile + "}");
    EXPECT_TRUE(down.calls.empty()) << "neither call is made while the server is down";
  }
  // The second call decides the profile: an answer without data gives null, which is kept, while a
  // failed call gives the empty profile.
  struct Case {
    const char* name;
    std::string profile_answer;
    std::string profile;
  } cases[] = {
      // The server's profile is answered as it comes, whatever its shape.
      {"the profile call answers", R"({"ok":true,"data":{"name":"Ann","z":[1]}})",
       R"({"name":"Ann","z":[1]})"},
      {"the profile call answers null", R"({"ok":true})", "null"},
      {"the profile call fails too", R"({"ok":false,"error":"busy"})", kLinkedinEmptyProfile},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RecordingServer server;
    // The server stays up and only this call fails, which is what makes the fallback send a second
    // request.
    server.answer("user_profile_build_from_linkedin", R"({"ok":false,"error":"no network"})");
    server.answer("user_profile_get", c.profile_answer);
    EXPECT_EQ(call("user_profile_build_from_linkedin", {{"username", "ann"}}),
              tovak_down + c.profile + "}");
    auto requests = server.requests();
    // An assertion that stops the test, because the indexes below would otherwise read past the
    // end.
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].path, "/user_profile_build_from_linkedin");
    EXPECT_EQ(requests[1].path, "/user_profile_get");
    EXPECT_EQ(requests[1].body, "{}");
    // With 20 seconds for the first call as well, one command can hold its worker for up to 40.
    EXPECT_EQ(server.link.calls[1].timeout_seconds, 20u);
  }
}

TEST(LinkedinCommands, MistypedArgumentsAreRefusedBeforeAnythingIsSent) {
  // Nothing is converted: "7" is not read as 7, nor 7.5 rounded. With both mode and limit wrong,
  // the first declared argument is the one reported. The profile's username may be null but must
  // be present.
  const Refused cases[] = {
      {"linkedin_connect",
       {{"username", 42}},
       invalid_args("username", "linkedin_connect", "invalid type: integer, expected a string")},
      {"linkedin_set_cadence",
       {{"days", 7.5}},
       invalid_args("days", "linkedin_set_cadence", "invalid type: floating point, expected i64")},
      {"linkedin_set_cadence",
       {{"days", "7"}},
       invalid_args("days", "linkedin_set_cadence", "invalid type: string, expected i64")},
      {"linkedin_set_cadence",
       {{"days", true}},
       invalid_args("days", "linkedin_set_cadence", "invalid type: boolean, expected i64")},
      {"linkedin_import_now",
       {{"mode", 1}, {"limit", "x"}},
       invalid_args("mode", "linkedin_import_now", "invalid type: integer, expected a string")},
      {"linkedin_sync",
       {{"limit", 1.5}},
       invalid_args("limit", "linkedin_sync", "invalid type: floating point, expected i64")},
      {"user_profile_build_from_linkedin", Json::object(),
       invalid_args("username", "user_profile_build_from_linkedin",
                    "command user_profile_build_from_linkedin missing required key username")},
  };
  expect_refused_before_sending(cases);
}

}  // namespace
}  // namespace commands

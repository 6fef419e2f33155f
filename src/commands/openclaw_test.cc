/*
 * Runs the OpenClaw commands by name against a recording server and checks what is sent, the
 * timeout used and the reply. State and set turn every failure tried here into one fixed offline
 * state, while the two sign-in steps keep a failure's text and set `ok` to true on any object they
 * receive. Replies are compared as whole strings, so key order and spacing matter. Where rows
 * share a recorder, it is cleared or given a new answer before each call.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>

#include "commands/rows_testing.h"

namespace commands {
namespace {

using norva::Json;
using namespace row_tests;

const std::string kOpenclawOfflineState =
    R"({"connected":false,"detected":false,"error":"brain_offline","installed":false})";
// Must match the sentence in openclaw.cc word for word. The sign-in steps answer this when the
// server is down, not the "brain_offline" of the state.
const std::string kServiceDown =
    R"({"error":"Norva's local service is not running yet. Try again in a moment.","ok":false})";

// Only declared arguments reach the body: `connected` given to state and `code` given to start
// both leave "{}". A code keeps its outer spaces and its %20 undecoded; its quotes are merely
// escaped as JSON requires.
TEST(OpenclawCommands, SendTheirBodiesByteForByteWithTheirTimeouts) {
  struct Case {
    const char* command;
    Json args;
    std::string sent;
    std::uint64_t timeout;
  } cases[] = {
      {"openclaw_state", {{"connected", true}}, "{}", 15},
      {"openclaw_set", {{"connected", true}}, R"({"connected":true})", 45},
      {"openclaw_set", {{"connected", false}, {"x", 1}}, R"({"connected":false})", 45},
      {"openclaw_windows_connect_start", {{"code", "ignored"}}, "{}", 30},
      // The command does not judge the code: the callback's checks were made before it.
      {"openclaw_windows_connect_finish", {{"code", ""}}, R"({"code":""})", 30},
      {"openclaw_windows_connect_finish",
       {{"code", " a b%20\"c\" "}},
       R"({"code":" a b%20\"c\" "})",
       30},
  };
  RecordingServer server;
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.command) + " " + c.args.dump());
    server.forget();
    server.link.calls.clear();
    // The reply is ignored here because the sign-in steps alter theirs; the later tests cover
    // replies.
    call(c.command, c.args);
    auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].path, "/" + std::string(c.command));
    EXPECT_EQ(requests[0].body, c.sent);
    ASSERT_EQ(server.link.calls.size(), 1u);
    EXPECT_EQ(server.link.calls[0].timeout_seconds, c.timeout);
  }
}

// The requested value is never echoed on failure: setting `connected` to true with the server down
// still answers false.
TEST(OpenclawCommands, StateAndSetAnswerTheOfflineStateWhateverWasAsked) {
  const std::pair<const char*, Json> cases[] = {
      {"openclaw_state", Json::object()},
      {"openclaw_set", {{"connected", true}}},
      {"openclaw_set", {{"connected", false}}},
  };
  // The second answer carries `connected` true under an `ok` that is a string. It counts as a
  // failure, so that data must not show through.
  const std::string failures[] = {R"({"ok":false,"error":"OpenClaw is gone"})",
                                  R"({"ok":"true","data":{"connected":true}})", "not json"};
  for (const auto& [command, args] : cases) {
    SCOPED_TRACE(std::string(command) + " " + args.dump());
    expect_reply_while_down(command, args, kOpenclawOfflineState);
    RecordingServer server;
    expect_reply_to_each(server, command, args, failures, kOpenclawOfflineState);
    // Only the outer `ok` decides success. The inner false is plain data and stays false here,
    // whereas a sign-in step would overwrite it with true.
    server.answer(command, R"({"ok":true,"data":{"connected":true,"ok":false}})");
    EXPECT_EQ(call(command, args), R"(value {"connected":true,"ok":false})")
        << "a success passes unchanged";
  }
}

// Data of {"ok":false,"error":"later"} comes back with `ok` true and its error kept. Null or
// missing data gives null, and arrays and scalars pass untouched, even an array holding an object
// with `ok` false. A failure keeps its text, even an empty one, but a non-string error such as 42
// becomes "tovak error", as does an outer `ok` of 1.
TEST(OpenclawCommands, SignInAcceptsAnyObjectTheServerAnswersAndKeepsTheTextOfAFailure) {
  struct Case {
    std::string answered;
    std::string reply;
  } cases[] = {
      {R"({"ok":true,"data":{"authUrl":"https://x/?state=s1"}})",
       R"({"authUrl":"https://x/?state=s1","ok":true})"},
      {R"({"ok":true,"data":{"ok":false,"error":"later"}})", R"({"error":"later","ok":true})"},
      {R"({"ok":true,"data":{"ok":"yes"}})", R"({"ok":true})"},
      {R"({"ok":true,"data":{}})", R"({"ok":true})"},
      {R"({"ok":true,"data":null})", "null"},
      {R"({"ok":true})", "null"},
      {R"({"ok":true,"data":[{"ok":false}]})", R"([{"ok":false}])"},
      {R"({"ok":true,"data":"https://x"})", R"("https://x")"},
      {R"({"ok":true,"data":false})", "false"},
      {R"({"ok":true,"data":7})", "7"},
      {R"({"ok":false,"error":"OpenClaw sign-in needs an internet connection."})",
       R"({"error":"OpenClaw sign-in needs an internet connection.","ok":false})"},
      {R"({"ok":false,"error":""})", R"({"error":"","ok":false})"},
      {R"({"ok":false,"error":42})", R"({"error":"tovak error","ok":false})"},
      {R"({"ok":1,"data":{"authUrl":"x"}})", R"({"error":"tovak error","ok":false})"},
  };
  // Both steps go through sign_in_call, so one table fits both. Finish needs a string `code`, or
  // it would be refused before reaching the server.
  const std::pair<const char*, Json> commands[] = {
      {"openclaw_windows_connect_start", Json::object()},
      {"openclaw_windows_connect_finish", {{"code", "abcd"}}},
  };
  for (const auto& [command, args] : commands) {
    SCOPED_TRACE(command);
    expect_reply_while_down(command, args, kServiceDown);
    RecordingServer server;
    for (const auto& c : cases) {
      server.answer(command, c.answered);
      EXPECT_EQ(call(command, args), "value " + c.reply) << c.answered;
    }
  }
}

TEST(OpenclawCommands, MalformedArgumentsAreRefusedBeforeAnythingIsSent) {
  // Ends with an opening backtick; each row continues with the key and closes it, as in
  // `connected`.
  const std::string bad = "reject invalid args `";
  const Refused cases[] = {
      {"openclaw_set", Json::object(),
       bad + "connected` for command `openclaw_set`: command openclaw_set missing required key "
             "connected"},
      {"openclaw_set",
       {{"connected", "true"}},
       bad + "connected` for command `openclaw_set`: invalid type: string, expected a boolean"},
      {"openclaw_set",
       {{"connected", nullptr}},
       bad + "connected` for command `openclaw_set`: invalid type: null, expected a boolean"},
      {"openclaw_windows_connect_finish", Json::object(),
       bad + "code` for command `openclaw_windows_connect_finish`: command "
             "openclaw_windows_connect_finish missing required key code"},
      {"openclaw_windows_connect_finish",
       {{"code", 1234}},
       bad + "code` for command `openclaw_windows_connect_finish`: invalid type: integer, "
             "expected a string"},
  };
  // Null is refused for `connected` because the flag is required, unlike Notion's optional
  // `reextract`, and the number 1234 is not turned into text for `code`.
  expect_refused_before_sending(cases);
}

}  // namespace
}  // namespace commands

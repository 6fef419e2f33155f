/*
 * Checks the support chat, feature request and capabilities commands, whose answers to trouble
 * differ. The chat commands turn a failed call into an "unreachable" reply that carries its text,
 * while the others fall back on the reply they give when the server is down. The tests go from the
 * registered rows to the bodies sent, then to outages, server answers and refused arguments. The
 * fixed replies are constants because several tests expect the same text.
 */
#include <gtest/gtest.h>

#include "commands/team/team_testing.h"

namespace commands {
namespace {

using namespace team_tests;

// These constants are the replies as serialized, keys sorted, so they can be joined into longer
// expected lines and compared directly.
const std::string kStartingUp =
    R"({"code":"unavailable","error":"Norva is still starting up. Try again in a moment.","ok":false})";
const std::string kNoAccessRequests =
    R"({"error":"Access requests are available inside the Norva app.","ok":false,"unavailable":true})";
const std::string kCapabilitiesUnknown =
    R"({"featureRequests":{},"features":[],"flags":{"marketplaceMode":"requestable","openaiMode":"requestable","teamMode":"requestable"},"signedIn":false,"teamFeatures":false})";

TEST(SupportCommands, EachRowIsWhatTheTableSays) {
  // Each line spells out one registration: arguments, operation, timeout, kind of body, then the
  // replies when down and when failed. `text?` marks an optional text. The `x` in the chat rows is
  // a sample error text run through `chat_unreachable`. "failed as down" means no separate failure
  // reply is registered. Of the two chat commands only `support_chat` waits 50 seconds; the
  // hand-over keeps 20.
  const std::pair<const char*, std::string> rows[] = {
      {"support_chat_status",
       R"(support_chat_status() -> support_chat_status 20s guarded, plain body | down {"enabled":false,"ok":false} | failed as down)"},
      {"support_chat", "support_chat(body: json) -> support_chat 50s guarded, own body | down " +
                           kStartingUp +
                           R"( | failed {"code":"unreachable","error":"x","ok":false})"},
      {"support_chat_escalate",
       "support_chat_escalate(body: json) -> support_chat_escalate 20s guarded, own body | down " +
           kStartingUp + R"( | failed {"code":"unreachable","error":"x","ok":false})"},
      {"feature_request",
       "feature_request(featureKey: text, message: text?) -> feature_request 20s guarded, plain "
       "body | down " +
           kNoAccessRequests + " | failed as down"},
      {"capabilities", "capabilities() -> capabilities 20s guarded, plain body | down " +
                           kCapabilitiesUnknown + " | failed as down"},
  };
  for (const auto& [name, expected] : rows) EXPECT_EQ(row_line(name), expected);
}

TEST(SupportCommands, SendTheirBodiesByteForByte) {
  // The keys are out of order on purpose of the comparison: sorting puts `Z` before `appVersion`,
  // since capitals come first in byte order, and the nested `X` before `y`.
  const Json message = {{"message", "Hi"},
                        {"appVersion", "1.2.0"},
                        {"platform", "other"},
                        {"chatId", "c1"},
                        {"Z", {{"y", 1}, {"X", 2}}}};
  // The chat's argument is the whole body, whatever JSON it is.
  const Sent chat[] = {
      {"support_chat",
       {{"body", message}},
       R"({"Z":{"X":2,"y":1},"appVersion":"1.2.0","chatId":"c1","message":"Hi","platform":"other"})"},
      {"support_chat", {{"body", nullptr}}, "null"},
      {"support_chat", {{"body", "just text"}}, R"("just text")"},
      {"support_chat", {{"body", Json::array({1, "a"})}, {"chatId", "ignored"}}, R"([1,"a"])"},
      {"support_chat", {{"body", 0}}, "0"},
  };
  // The 50 seconds apply to the whole table, so the commands that wait 20 have their own below.
  expect_sent(chat, 50);
  // `feature_request` has an empty text as the default for `message`, so leaving it out and giving
  // null both send `""`, not null. Nothing is trimmed: `" please "` keeps its spaces.
  // `capabilities` declares no arguments, so even a list in their place yields `{}`.
  const Sent others[] = {
      {"support_chat_escalate",
       {{"body",
         {{"chatId", "c1"},
          {"email", "a@b.c"},
          {"note", ""},
          {"appVersion", ""},
          {"platform", "macos"}}}},
       R"({"appVersion":"","chatId":"c1","email":"a@b.c","note":"","platform":"macos"})"},
      {"support_chat_escalate", {{"body", nullptr}}, "null"},
      {"support_chat_status", {{"x", 1}}, "{}"},
      {"capabilities", Json::array({1}), "{}"},
      {"feature_request",
       {{"featureKey", "claude_mode"}},
       R"({"featureKey":"claude_mode","message":""})"},
      {"feature_request",
       {{"featureKey", "team_mode"}, {"message", nullptr}},
       R"({"featureKey":"team_mode","message":""})"},
      {"feature_request",
       {{"message", " please "}, {"featureKey", ""}},
       R"({"featureKey":"","message":" please "})"},
  };
  expect_sent(others);
}

TEST(SupportCommands, AnswerWhileDownAndWhenTheCallFails) {
  // Puts the text into the JSON as it stands, without escaping, so it suits only texts free of
  // quotes, backslashes and control characters.
  auto unreachable = [](const char* text) {
    return R"({"code":"unreachable","error":")" + std::string(text) + R"(","ok":false})";
  };
  // Builds the outline expected of a chat command; only the operation name and the timeout differ
  // between the two.
  auto chat = [&](const char* op, int timeout_s) {
    // The outline runs through four situations: server down, where no call may be made; a failure
    // with a text; a failure with an empty text, which stays empty rather than being replaced; and
    // a success without data, which answers null. It ends with the operation and its timeout, such
    // as `support_chat 50s`.
    return "down value " + kStartingUp + " without a call | failed \"model is busy\" value " +
           unreachable("model is busy") + " | failed \"\" value " + unreachable("") +
           " | no data value null | " + op + " " + std::to_string(timeout_s) + "s";
  };
  EXPECT_EQ(outline("support_chat", {{"body", {{"message", "Hi"}}}}), chat("support_chat", 50));
  EXPECT_EQ(outline("support_chat_escalate", {{"body", nullptr}}),
            chat("support_chat_escalate", 20));
  // The remaining commands have no failure reply of their own, so a failed call must give the same
  // text as a server that is down.
  EXPECT_EQ(outline("support_chat_status", Json::object()),
            guarded("support_chat_status", R"({"enabled":false,"ok":false})"));
  EXPECT_EQ(outline("feature_request", {{"featureKey", "openai_mode"}, {"message", "hi"}}),
            guarded("feature_request", kNoAccessRequests));
  EXPECT_EQ(outline("capabilities", Json::object()), guarded("capabilities", kCapabilitiesUnknown));
}

TEST(SupportCommands, TheServersAnswerIsPassedOnAsItCame) {
  RecordingServer server;
  // A capabilities answer missing flags is not filled in from the offline one.
  server.answer("capabilities",
                R"({"ok":true,"data":{"flags":{"teamMode":"enabled"},"signedIn":true}})");
  EXPECT_EQ(call("capabilities", Json::object()),
            R"(value {"flags":{"teamMode":"enabled"},"signedIn":true})");
  server.answer("support_chat_status", R"({"ok":true,"data":{"ok":true,"enabled":true}})");
  EXPECT_EQ(call("support_chat_status", Json::object()), R"(value {"enabled":true,"ok":true})");
  // A refusal in the data reaches the interface with its words.
  server.answer("feature_request",
                R"({"ok":true,"data":{"ok":false,"error":"Sign in to request access."}})");
  EXPECT_EQ(call("feature_request", {{"featureKey", "team_mode"}}),
            R"(value {"error":"Sign in to request access.","ok":false})");
  // The chat keeps the server's own text and the reason a refusal without one gives.
  server.answer("support_chat", R"({"ok":false,"error":"support is closed"})");
  // With the outer `ok` false the call has failed, so the text goes through `chat_unreachable` and
  // gains the code that tells it from a server still starting.
  EXPECT_EQ(call("support_chat", {{"body", nullptr}}),
            R"(value {"code":"unreachable","error":"support is closed","ok":false})");
  // Here `ok` is the text "true", not the boolean, so the answer counts as a refusal and its
  // `data` is not used. It carries no `error`, so a stock reason takes that place in the reply.
  server.answer("support_chat", R"({"ok":"true","data":{"reply":"hi"}})");
  EXPECT_EQ(call("support_chat", {{"body", nullptr}}),
            R"(value {"code":"unreachable","error":"tovak error","ok":false})");
  // An answer that is not JSON at all is a failed call too; the reply carries the decoding error
  // and nothing of the page itself.
  server.answer("support_chat_escalate", R"(<html>busy</html>)");
  EXPECT_EQ(call("support_chat_escalate", {{"body", nullptr}}),
            R"(value {"code":"unreachable","error":"error decoding response body","ok":false})");
  server.answer("feature_request", R"({"ok":false,"error":"unknown feature"})");
  // The server's "unknown feature" is dropped here, unlike the sign-in refusal above: that one
  // came inside the data of a successful call, this one as a failed call.
  EXPECT_EQ(call("feature_request", {{"featureKey", "x"}}), "value " + kNoAccessRequests);
}

TEST(SupportCommands, RefuseTheFirstBadArgumentWithoutShowingIt) {
  const std::string bad = "reject invalid args `";
  // `expected` starts at the key's name; the loop puts the common opening in `bad` before it.
  struct Case {
    const char* command;
    Json args;
    std::string expected;
  } cases[] = {
      {"support_chat", Json::object(),
       "body` for command `support_chat`: command support_chat missing required key body"},
      {"support_chat_escalate",
       {{"chatId", "c1"}, {"email", "a@b.c"}},
       "body` for command `support_chat_escalate`: command support_chat_escalate missing "
       "required key body"},
      {"feature_request",
       {{"message", "let me in"}},
       "featureKey` for command `feature_request`: command feature_request missing required key "
       "featureKey"},
      {"feature_request",
       {{"featureKey", nullptr}},
       "featureKey` for command `feature_request`: invalid type: null, expected a string"},
      {"feature_request",
       {{"featureKey", "team_mode"}, {"message", 5}},
       "message` for command `feature_request`: invalid type: integer, expected a string"},
      // The first failing key in reading order, even when a later one is wrong too.
      {"feature_request",
       {{"featureKey", 918273645}, {"message", 5}},
       "featureKey` for command `feature_request`: invalid type: integer, expected a string"},
      {"feature_request",
       {{"featureKey", "team_mode"}, {"message", {{"pw", "hunter2"}}}},
       "message` for command `feature_request`: invalid type: map, expected a string"},
  };
  for (const auto& c : cases) {
    std::string reply = refusal(c.command, c.args);
    EXPECT_EQ(reply, bad + c.expected) << c.command;
    // The number and the password text are unusual enough that finding either in a reply could
    // only mean an argument's value was echoed. Refusals may name the key and the type found,
    // never the value. Both searches run on every row, though just two rows contain such values.
    EXPECT_EQ(reply.find("918273645"), std::string::npos);
    EXPECT_EQ(reply.find("hunter2"), std::string::npos);
  }
}

}  // namespace
}  // namespace commands

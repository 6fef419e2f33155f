/*
 * Checks the account commands from both ends: the exact body each one sends, and the reply it
 * makes of success, failure and bad arguments. The helpers from team_testing.h do the sending and
 * comparing, so most tests here are tables of arguments and expected text. Throughout, what the
 * user typed must arrive unchanged, while secrets and failure texts must not appear in a reply.
 */
#include <gtest/gtest.h>

#include "commands/team/team_testing.h"

namespace commands {
namespace {

using namespace team_tests;

TEST(AccountCommands, SendTheirBodiesByteForByte) {
  const Sent cases[] = {
      {"team_start", {{"email", "a@b.c"}}, R"({"baseUrl":null,"email":"a@b.c"})"},
      {"team_start",
       {{"baseUrl", "https://teams.example"}, {"email", " A@B.c "}, {"x", 1}},
       R"({"baseUrl":"https://teams.example","email":" A@B.c "})"},
      {"team_verify_email",
       {{"email", "a@b.c"}, {"code", "012345"}, {"baseUrl", nullptr}},
       R"({"baseUrl":null,"code":"012345","email":"a@b.c"})"},
      {"team_resend_code", {{"email", ""}}, R"({"baseUrl":null,"email":""})"},
      {"team_login",
       {{"email", "a@b.c"}, {"password", " p\"w\\ "}},
       R"({"baseUrl":null,"email":"a@b.c","password":" p\"w\\ "})"},
      // Sign-up: the first workspace's name defaults only when there is none.
      {"team_signup",
       {{"email", "a@b.c"}, {"password", "pw"}},
       R"({"baseUrl":null,"email":"a@b.c","name":"","password":"pw","teamName":"Personal workspace"})"},
      {"team_signup",
       {{"email", "a@b.c"}, {"password", "pw"}, {"name", nullptr}, {"teamName", nullptr}},
       R"({"baseUrl":null,"email":"a@b.c","name":"","password":"pw","teamName":"Personal workspace"})"},
      {"team_signup",
       {{"email", "a@b.c"}, {"password", "pw"}, {"name", ""}, {"teamName", ""}},
       R"({"baseUrl":null,"email":"a@b.c","name":"","password":"pw","teamName":""})"},
      {"team_signup",
       {{"baseUrl", "u"}, {"email", "e"}, {"password", "p"}, {"name", "Ada"}, {"teamName", "Acme"}},
       R"({"baseUrl":"u","email":"e","name":"Ada","password":"p","teamName":"Acme"})"},
      // Browser sign-in: the two names always, each credential only when it has a value.
      {"team_auth0_login", Json::object(), R"({"baseUrl":null,"teamName":null})"},
      {"team_auth0_login",
       {{"code", "c1"}, {"codeVerifier", "v1"}, {"redirectUri", "norvaai://auth/callback"}},
       R"({"baseUrl":null,"code":"c1","codeVerifier":"v1","redirectUri":"norvaai://auth/callback","teamName":null})"},
      {"team_auth0_login",
       {{"accessToken", ""}, {"idToken", nullptr}, {"code", ""}, {"teamName", ""}},
       R"({"baseUrl":null,"teamName":""})"},
      {"team_auth0_login",
       {{"baseUrl", "b"},
        {"accessToken", "at"},
        {"idToken", "it"},
        {"code", "c"},
        {"codeVerifier", "cv"},
        {"redirectUri", "r"},
        {"teamName", "T"}},
       R"({"accessToken":"at","baseUrl":"b","code":"c","codeVerifier":"cv","idToken":"it","redirectUri":"r","teamName":"T"})"},
      {"team_logout", {{"all", true}}, "{}"},
      {"team_session", Json::array({1}), "{}"},
  };
  expect_sent(cases);
}

// Arguments are kept to the required ones, so each command gets past its argument check and the
// result depends on the server alone.
TEST(AccountCommands, AnswerTheirFixedReplyWhenDownOrFailedAndDropTheText) {
  const std::pair<const char*, Json> commands[] = {
      {"team_start", {{"email", "a@b.c"}}},
      {"team_verify_email", {{"email", "a@b.c"}, {"code", "1"}}},
      {"team_resend_code", {{"email", "a@b.c"}}},
      {"team_login", {{"email", "a@b.c"}, {"password", "pw"}}},
      {"team_signup", {{"email", "a@b.c"}, {"password", "pw"}}},
      {"team_auth0_login", Json::object()},
      {"team_logout", Json::object()},
  };
  for (const auto& [command, args] : commands) {
    EXPECT_EQ(outline(command, args), guarded(command, kUnavailable)) << command;
  }
  // The session is checked apart because its fixed reply differs: it says the user is not signed
  // in, so a reader of `signedIn` still finds a value.
  EXPECT_EQ(outline("team_session", Json::object()),
            guarded("team_session", R"({"signedIn":false,"unavailable":true})"));
}

// A refusal names the key and the type found, never the value. Keys are checked in the order the
// command declares them, and the first failure ends the check.
TEST(AccountCommands, ASecretInTheWrongPlaceIsRefusedWithoutShowingIt) {
  // The part common to all the refusals; each expected text below continues it from the key's
  // name.
  const std::string bad = "reject invalid args `";
  // Each row supplies what the previous keys need, so the check reaches the key under test. In the
  // last one `email` is missing too, but `baseUrl` is read first and is the one reported.
  const std::pair<Json, std::string> signups[] = {
      {Json::object(),
       "email` for command `team_signup`: command team_signup missing required key email"},
      {{{"email", "a@b.c"}},
       "password` for command `team_signup`: command team_signup missing required key password"},
      {{{"email", "a@b.c"}, {"password", 918273645}},
       "password` for command `team_signup`: invalid type: integer, expected a string"},
      {{{"email", "a@b.c"}, {"password", {{"pw", "hunter2"}}}},
       "password` for command `team_signup`: invalid type: map, expected a string"},
      {{{"email", "a@b.c"}, {"password", "pw"}, {"teamName", false}},
       "teamName` for command `team_signup`: invalid type: boolean, expected a string"},
      // The first failing key in reading order, not the first in the payload.
      {{{"password", 5}, {"baseUrl", 7}},
       "baseUrl` for command `team_signup`: invalid type: integer, expected a string"},
  };
  for (const auto& [args, expected] : signups) {
    std::string reply = refusal("team_signup", args);
    EXPECT_EQ(reply, bad + expected);
    // The number and the word are distinctive enough that finding either in a reply means the
    // password leaked, including one nested inside an object.
    EXPECT_EQ(reply.find("918273645"), std::string::npos);
    EXPECT_EQ(reply.find("hunter2"), std::string::npos);
  }
  // A required text refuses null, unlike the optional ones, which accept it as absent.
  EXPECT_EQ(refusal("team_verify_email", {{"email", "a@b.c"}, {"code", nullptr}}),
            bad + "code` for command `team_verify_email`: invalid type: null, expected a string");
  // Optional does not mean unchecked: a value of the wrong type is still refused.
  EXPECT_EQ(refusal("team_auth0_login", {{"idToken", 1.5}}),
            bad +
                "idToken` for command `team_auth0_login`: invalid type: floating point, expected a "
                "string");
  EXPECT_EQ(refusal("team_start", Json::object()),
            bad + "email` for command `team_start`: command team_start missing required key email");
}

// The outer `ok` decides. When it is true, the data is passed on even though its own `ok` is
// false, so the interface can show the reason.
TEST(AccountCommands, TheServicesOwnRefusalComesBackAsItIs) {
  RecordingServer server;
  server.answer("team_login",
                R"({"ok":true,"data":{"ok":false,"error":"Email not verified","code":"verify"}})");
  EXPECT_EQ(call("team_login", {{"email", "a@b.c"}, {"password", "pw"}}),
            R"(value {"code":"verify","error":"Email not verified","ok":false})");
  // Here the outer `ok` is false, so the call itself failed. The text with the address is dropped
  // for the fixed reply.
  server.answer("team_login", R"({"ok":false,"error":"wrong password for a@b.c"})");
  EXPECT_EQ(call("team_login", {{"email", "a@b.c"}, {"password", "pw"}}), "value " + kUnavailable);
}

}  // namespace
}  // namespace commands

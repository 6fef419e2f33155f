/*
 * Checks the Gmail commands, both forwarding and mailbox access, from the arguments to the request
 * body and from the server's answer to the reply. Any failure must end in one fixed reply per
 * command, the same as when the server is down, with the server's text dropped. That matters most
 * for the mailbox connect, since a failure text could carry the app password back; the last test
 * follows one password through refusals and a failed login.
 */
#include <gtest/gtest.h>

#include "commands/rows_testing.h"

namespace commands {
namespace {

using norva::Json;
using namespace row_tests;

// Serves as the expected reply for a server that is down and for a failed call alike, so the
// caller sees one shape with zero counts and null fields in both cases.
const std::string kGmailOffline =
    R"({"address":null,"confirmation":null,"connected":false,"forwardingActive":false,)"
    R"("lastSyncAt":null,"memoryCount":0,"processedCount":0,"stats":{}})";
const std::string kMailboxOffline =
    R"({"connected":false,"email":null,"lastSyncAt":null,"memoryCount":0,"mode":"imap",)"
    R"("processedCount":0,"queued":0,"stats":{}})";

TEST(GmailCommands, SendTheirBodiesByteForByteToTheirOperation) {
  // The address and the app password go out exactly as typed: outer spaces, capitals and the inner
  // space stay, and empty texts are accepted here. A command without arguments sends {} whatever
  // it is given, even an array.
  const SentBody cases[] = {
      {"gmail_status", Json::object(), R"({"remote":false})"},
      {"gmail_status", {{"remote", nullptr}}, R"({"remote":false})"},
      {"gmail_status", {{"remote", true}, {"other", 1}}, R"({"remote":true})"},
      {"gmail_connect", {{"anything", "ignored"}}, "{}"},
      {"gmail_disconnect", Json::object(), R"({"deleteMemories":false})"},
      {"gmail_disconnect", {{"deleteMemories", true}}, R"({"deleteMemories":true})"},
      {"gmail_check_now", Json::object(), "{}"},
      {"gmail_imap_status", Json::object(), "{}"},
      {"gmail_imap_connect",
       {{"email", " Me@Example.com "}, {"appPassword", "abcd efgh"}},
       R"({"appPassword":"abcd efgh","email":" Me@Example.com "})"},
      {"gmail_imap_connect",
       {{"email", ""}, {"appPassword", ""}},
       R"({"appPassword":"","email":""})"},
      {"gmail_imap_disconnect", Json::object(), R"({"deleteMemories":false})"},
      {"gmail_imap_check_now", Json::array({1}), "{}"},
  };
  expect_bodies_sent(cases);
}

TEST(GmailCommands, DownAndFailedGiveTheSameFixedReplyAndDropTheText) {
  const std::pair<const char*, std::string> cases[] = {
      {"gmail_status", kGmailOffline},
      {"gmail_connect", kBrainOfflineRefusal},
      {"gmail_disconnect", kBrainOfflineRefusal},
      {"gmail_check_now", kBrainOfflineRefusal},
      {"gmail_imap_status", kMailboxOffline},
      {"gmail_imap_connect", kBrainOfflineRefusal},
      {"gmail_imap_disconnect", kBrainOfflineRefusal},
      {"gmail_imap_check_now", kBrainOfflineRefusal},
  };
  // Just the mailbox connect requires these two; the other commands ignore them.
  const Json args{{"email", "me@example.com"}, {"appPassword", "pw"}};
  // What the server may answer that counts as a failed call.
  const std::string failures[] = {R"({"ok":false,"error":"forwarding setup failed"})",
                                  R"({"ok":1,"data":{"connected":true}})",
                                  R"({"ok":"true","data":{}})", "<html>"};
  for (const auto& [command, fixed] : cases) {
    SCOPED_TRACE(command);
    expect_reply_while_down(command, args, fixed);
    RecordingServer server;
    // An ok of 1 or "true" is not the boolean true, so those answers fail like an explicit false
    // or a body that is not JSON, and none of their content may show in the reply.
    expect_reply_to_each(server, command, args, failures, fixed);
    // Success without data is still a success: it answers null and must not fall back to the fixed
    // reply.
    server.answer(command, R"({"ok":true})");
    EXPECT_EQ(call(command, args), "value null") << "a success without data";
  }
}

TEST(GmailCommands, MailboxAccessIsRefusedBeforeAnythingIsSentAndNeverShowsThePassword) {
  const std::string password = "sesame-4711";
  const std::string bad = "reject invalid args `";
  // Arguments are checked in the order the command lists them: with an email of 5 and no
  // appPassword, the refusal names email. The messages give the type found, never the value, so
  // the password inside an array, or typed as the email, does not appear.
  struct Case {
    Json args;
    std::string expected;
  } cases[] = {
      {{{"email", "me@example.com"}},
       bad + "appPassword` for command `gmail_imap_connect`: command gmail_imap_connect missing "
             "required key appPassword"},
      {{{"email", 5}},
       bad + "email` for command `gmail_imap_connect`: invalid type: integer, expected a string"},
      {{{"email", "me@example.com"}, {"appPassword", Json::array({password})}},
       bad + "appPassword` for command `gmail_imap_connect`: invalid type: sequence, expected a "
             "string"},
      {{{"email", password}, {"appPassword", nullptr}},
       bad + "appPassword` for command `gmail_imap_connect`: invalid type: null, expected a "
             "string"},
  };
  RecordingServer server;
  for (const auto& c : cases) {
    EXPECT_EQ(call("gmail_imap_connect", c.args), c.expected);
  }
  // Checked after the loop, so one look covers all four refusals.
  EXPECT_TRUE(server.requests().empty());

  // The server's failure text may repeat what it was sent; the reply never does.
  server.answer("gmail_imap_connect", R"({"ok":false,"error":"login failed for sesame-4711"})");
  std::string reply =
      call("gmail_imap_connect", {{"email", "me@example.com"}, {"appPassword", password}});
  EXPECT_EQ(reply, "value " + kBrainOfflineRefusal);
  ASSERT_EQ(server.requests().size(), 1u);
  // The request body is the one place where the password must appear, and it arrives unaltered.
  EXPECT_EQ(server.requests()[0].body, R"({"appPassword":"sesame-4711","email":"me@example.com"})");
}

}  // namespace
}  // namespace commands

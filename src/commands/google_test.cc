/*
 * Checks the three Google sign-in commands: what they send, that the server's data comes back as
 * it is, and that a server that is down or failing gives the refusal. The refusal matters for
 * cancel and disconnect, where a false success would hide that nothing had happened on the server.
 */
#include <gtest/gtest.h>

#include "commands/rows_testing.h"

namespace commands {
namespace {

using norva::Json;
using namespace row_tests;

TEST(GoogleSignIn, EachCommandSendsItsBodyAndAnswersTheDataUnchanged) {
  // The clientId in the first row must not reach the server, so the body stays {}. For disconnect,
  // an absent and a null flag both become false.
  struct Case {
    const char* command;
    Json args;
    std::string sent;
  } cases[] = {
      {"gdrive_google_start", {{"clientId", "x"}}, "{}"},
      {"gdrive_google_cancel", Json::object(), "{}"},
      {"gdrive_google_disconnect", Json::object(), R"({"deleteMemories":false})"},
      {"gdrive_google_disconnect", {{"deleteMemories", nullptr}}, R"({"deleteMemories":false})"},
      {"gdrive_google_disconnect", {{"deleteMemories", true}}, R"({"deleteMemories":true})"},
  };
  RecordingServer server;
  server.answer("gdrive_google_start",
                R"({"ok":true,"data":{"url":"https://accounts.example/auth","ok":true}})");
  server.answer("gdrive_google_cancel",
                R"({"ok":true,"data":{"ok":false,"error":"not_connected"}})");
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.command) + " " + c.args.dump());
    // Clears the recorded requests but keeps the answers set above, so the count of 1 and index 0
    // refer to this round's call.
    server.forget();
    std::string reply = call(c.command, c.args);
    ASSERT_EQ(server.requests().size(), 1u);
    EXPECT_EQ(server.requests()[0].path, "/" + std::string(c.command));
    EXPECT_EQ(server.requests()[0].body, c.sent);
    // Disconnect has no answer set here, so just its request is checked. Cancel's data holds an ok
    // of false and still passes through, as the outer ok was true.
    if (std::string_view(c.command) == "gdrive_google_start") {
      EXPECT_EQ(reply, R"(value {"ok":true,"url":"https://accounts.example/auth"})");
    } else if (std::string_view(c.command) == "gdrive_google_cancel") {
      EXPECT_EQ(reply, R"(value {"error":"not_connected","ok":false})");
    }
  }
  EXPECT_EQ(call("gdrive_google_disconnect", {{"deleteMemories", "true"}}),
            "reject invalid args `deleteMemories` for command `gdrive_google_disconnect`: invalid "
            "type: string, expected a boolean");
}

TEST(GoogleSignIn, DownOrFailedIsTheRefusalNeverASuccess) {
  for (const char* command :
       {"gdrive_google_start", "gdrive_google_cancel", "gdrive_google_disconnect"}) {
    SCOPED_TRACE(command);
    expect_reply_while_down(command, Json::object(), kBrainOfflineRefusal);
    RecordingServer server;
    // The server's reason is dropped: the caller gets the same refusal as when it is down.
    server.answer(command, R"({"ok":false,"error":"google_not_configured"})");
    EXPECT_EQ(call(command, Json::object()), "value " + kBrainOfflineRefusal);
  }
}

}  // namespace
}  // namespace commands

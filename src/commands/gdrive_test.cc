#include <gtest/gtest.h>

#include "commands/rows_testing.h"

namespace commands {
namespace {

using norva::Json;
using namespace row_tests;

// The expected reply is spelled out by hand with its keys in alphabetical order, so it does not
// depend on the builder under test. The reason alone goes through dump(), which adds the quotes
// and escapes a line break as \n.
std::string drive_offline(const std::string& reason) {
  return R"({"available":false,"connected":false,"fileCount":0,"folders":[],"lastSyncAt":null,)"
         R"("memoryCount":0,"nativeDocCount":0,"processedCount":0,"stats":{},"unavailable":true,)"
         R"("unavailableReason":)" +
         Json(reason).dump() + "}";
}

TEST(DriveCommands, SendTheirBodiesByteForByteToTheirOperation) {
  // A row holds the command, its arguments and the exact body expected. A missing and a null
  // optional argument give the same default, so page becomes 1 either way, while 0 and -2 go out
  // as given because no range is checked here. Texts are not trimmed, ids keep their order and
  // duplicates, and an argument the command does not name, such as x, is dropped.
  const SentBody cases[] = {
      {"gdrive_status", Json::object(), R"({"fresh":false})"},
      {"gdrive_status", {{"fresh", nullptr}}, R"({"fresh":false})"},
      {"gdrive_status", {{"fresh", true}}, R"({"fresh":true})"},
      {"gdrive_connect", Json::object(), R"({"folder":null,"mode":null})"},
      {"gdrive_connect",
       {{"folder", "/home/u/Drive"}},
       R"({"folder":"/home/u/Drive","mode":null})"},
      {"gdrive_connect",
       {{"folder", "rel"}, {"mode", "weird"}},
       R"({"folder":"rel","mode":"weird"})"},
      {"gdrive_set_mode", {{"mode", ""}}, R"({"mode":""})"},
      {"gdrive_set_mode", {{"mode", "manual"}}, R"({"mode":"manual"})"},
      {"gdrive_list_files", Json::object(), R"({"fresh":false,"page":1,"query":null})"},
      {"gdrive_list_files", {{"page", nullptr}}, R"({"fresh":false,"page":1,"query":null})"},
      {"gdrive_list_files",
       {{"query", "  q  "}, {"page", 0}, {"fresh", true}},
       R"({"fresh":true,"page":0,"query":"  q  "})"},
      {"gdrive_list_files",
       {{"page", -2}, {"query", ""}},
       R"({"fresh":false,"page":-2,"query":""})"},
      {"gdrive_pick_files", {{"ids", Json::array()}}, R"({"ids":[]})"},
      {"gdrive_pick_files", {{"ids", {"b", "a", "b"}}}, R"({"ids":["b","a","b"]})"},
      {"gdrive_remove_folder", {{"folder", "/x"}}, R"({"folder":"/x"})"},
      {"gdrive_disconnect", Json::object(), R"({"deleteMemories":false})"},
      {"gdrive_disconnect", {{"deleteMemories", true}}, R"({"deleteMemories":true})"},
      {"gdrive_sync_now", {{"x", 1}}, "{}"},
  };
  expect_bodies_sent(cases);
}

TEST(DriveCommands, BadArgumentsAreRefusedBeforeAnythingIsSent) {
  // Values are not converted to fit: "2" is not read as a number and 1.5 is not rounded. The page
  // 1 << 63 is 9223372036854775808, one above the largest i64, so it has to be built unsigned and
  // gets the range message instead of the type message. Null counts as absent for an optional
  // argument but is an error for a required one, as the rows for mode and ids show.
  const Refused cases[] = {
      {"gdrive_status",
       {{"fresh", "true"}},
       invalid_args("fresh", "gdrive_status", "invalid type: string, expected a boolean")},
      {"gdrive_connect",
       {{"folder", 5}},
       invalid_args("folder", "gdrive_connect", "invalid type: integer, expected a string")},
      {"gdrive_set_mode", Json::object(),
       invalid_args("mode", "gdrive_set_mode",
                    "command gdrive_set_mode missing required key mode")},
      {"gdrive_set_mode",
       {{"mode", nullptr}},
       invalid_args("mode", "gdrive_set_mode", "invalid type: null, expected a string")},
      {"gdrive_list_files",
       {{"page", 1.5}},
       invalid_args("page", "gdrive_list_files", "invalid type: floating point, expected i64")},
      {"gdrive_list_files",
       {{"page", "2"}},
       invalid_args("page", "gdrive_list_files", "invalid type: string, expected i64")},
      {"gdrive_list_files",
       {{"page", std::uint64_t{1} << 63}},
       invalid_args("page", "gdrive_list_files",
                    "invalid value: integer out of range, expected i64")},
      {"gdrive_pick_files", Json::object(),
       invalid_args("ids", "gdrive_pick_files",
                    "command gdrive_pick_files missing required key ids")},
      {"gdrive_pick_files",
       {{"ids", nullptr}},
       invalid_args("ids", "gdrive_pick_files", "invalid type: null, expected a sequence")},
      {"gdrive_pick_files",
       {{"ids", {"a", 7}}},
       invalid_args("ids", "gdrive_pick_files", "invalid type: integer, expected a string")},
      {"gdrive_remove_folder",
       {{"folder", false}},
       invalid_args("folder", "gdrive_remove_folder", "invalid type: boolean, expected a string")},
      {"gdrive_disconnect",
       {{"deleteMemories", 0}},
       invalid_args("deleteMemories", "gdrive_disconnect",
                    "invalid type: integer, expected a boolean")},
  };
  expect_refused_before_sending(cases);
}

TEST(DriveCommands, TheStatusSaysWhyAndLogsOneLineForEachFallbackOnly) {
  struct Case {
    const char* name;
    std::optional<std::string> answer;  // nothing: the server is down
    // Expected twice, as unavailableReason in the reply and after the fixed prefix in the log. An
    // empty error text stays empty, while a missing one becomes "tovak error"; an ok of 1 is not
    // the boolean true, so that answer counts as failed although it carries data.
    std::string reason;
  } cases[] = {
      {"down", std::nullopt, "tovak is not running"},
      {"the server's own text", R"({"ok":false,"error":"drive folder is gone"})",
       "drive folder is gone"},
      {"an empty text", R"({"ok":false,"error":""})", ""},
      {"no text", R"({"ok":false})", "tovak error"},
      {"ok as a number", R"({"ok":1,"data":{"connected":true}})", "tovak error"},
      {"not JSON", "Bad Gateway", "error decoding response body"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::optional<RecordingServer> server;
    std::optional<brain::FakeServerForTesting> down;
    if (c.answer) {
      server.emplace();
      server->answer("gdrive_status", *c.answer);
    } else {
      // With false the server counts as down. The reply function can be null because nothing may
      // call it, which the check on calls confirms.
      down.emplace(false, nullptr);
    }
    ::testing::internal::CaptureStderr();
    std::string reply = call("gdrive_status", Json::object());
    std::string logged = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(reply, "value " + drive_offline(c.reason));
    EXPECT_EQ(logged, "[gdrive] status check failed: " + c.reason + "\n");
    if (down) {
      EXPECT_TRUE(down->calls.empty());
    }
  }

  // A text with line breaks stays whole in the reply and one line in the log.
  RecordingServer server;
  // In this raw string \n and \r are JSON escapes, which become real line breaks once the answer
  // is parsed. The log turns each into a space, so "two\nlines\r" is logged as "two lines " and
  // the expected line keeps that trailing space.
  server.answer("gdrive_status", R"({"ok":false,"error":"two\nlines\r"})");
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(call("gdrive_status", Json::object()), "value " + drive_offline("two\nlines\r"));
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "[gdrive] status check failed: two lines \n");

  // Success writes nothing, whatever the data.
  for (const char* data : {R"({"connected":true,"b":1,"A":2})", "[1]", "\"text\"", "null"}) {
    // The same server serves all four rounds; a new answer for a command replaces the one set
    // before, including the failure above.
    server.answer("gdrive_status", std::string(R"({"ok":true,"data":)") + data + "}");
    ::testing::internal::CaptureStderr();
    std::string reply = call("gdrive_status", {{"fresh", true}});
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "") << data;
    // The expected text goes through the core's own writer, since the key order of the reply need
    // not be the order in which the server wrote the data.
    EXPECT_EQ(reply, "value " + norva::to_json_text(Json::parse(data))) << data;
  }
}

TEST(DriveCommands, TheOtherSevenAnswerTheRefusalWhenDownOrFailedAndDataUnchanged) {
  const char* commands[] = {"gdrive_connect",    "gdrive_set_mode",      "gdrive_list_files",
                            "gdrive_pick_files", "gdrive_remove_folder", "gdrive_disconnect",
                            "gdrive_sync_now"};
  // One set of arguments fits all seven commands: it holds every required one, and a command
  // ignores those it does not name.
  const Json args{{"mode", "auto"}, {"ids", {"a"}}, {"folder", "/f"}};
  for (const char* command : commands) {
    SCOPED_TRACE(command);
    {
      brain::FakeServerForTesting down(false, nullptr);
      ::testing::internal::CaptureStderr();
      EXPECT_EQ(call(command, args), "value " + kBrainOfflineRefusal);
      EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
      EXPECT_TRUE(down.calls.empty());
    }
    RecordingServer server;
    server.answer(command, R"({"ok":false,"error":"permission_denied"})");
    EXPECT_EQ(call(command, args), "value " + kBrainOfflineRefusal);
    // Only the outer ok decides whether the call succeeded. The inner ok of false belongs to the
    // data and must reach the caller with its error, or the caller could not tell
    // "already_syncing" from a server that is down.
    server.answer(command, R"({"ok":true,"data":{"ok":false,"error":"already_syncing"}})");
    EXPECT_EQ(call(command, args), R"(value {"error":"already_syncing","ok":false})");
  }
}

TEST(DriveCommands, AHundredThousandIdsPassThrough) {
  Json ids = Json::array();
  for (int i = 0; i < 100000; ++i) ids.push_back("id-" + std::to_string(i));
  RecordingServer server;
  // No answer was set for this command, so the reply is the recording server's default data.
  EXPECT_EQ(call("gdrive_pick_files", {{"ids", ids}}), R"(value {"seen":true})");
  ASSERT_EQ(server.requests().size(), 1u);
  EXPECT_EQ(server.requests()[0].body, norva::to_json_text(Json{{"ids", ids}}));
}

}  // namespace
}  // namespace commands

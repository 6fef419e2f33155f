/*
 * Checks the three cloud sync commands from the interface's call to its reply. A recording server
 * shows what goes out (path, token, body and wait), and text outlines show what comes back when
 * the call fails or brings no data. `keeping` builds the expected outline from a function that
 * writes the command's own failure object around a given text. The remaining tests cover refusals
 * sent by the server and modes that are not texts.
 */
#include <gtest/gtest.h>

#include <functional>

#include "commands/team/team_testing.h"

namespace commands {
namespace {

using namespace team_tests;

TEST(CloudSyncCommands, SendTheirBodiesToTheirOwnPaths) {
  const struct {
    const char* command;
    Json args;
    const char* path;
    std::string body;
    // Seconds the link is told to wait: 75 for the sync, whose answer comes at the end of the run,
    // and 20 for the other two.
    std::uint64_t timeout_s;
  } cases[] = {
      {"cloud_sync_status", Json::object(), "/cloud/status", "{}", 20},
      {"cloud_sync_status", {{"mode", "local"}}, "/cloud/status", "{}", 20},
      {"cloud_sync_mode", Json::object(), "/cloud/mode", R"({"mode":null})", 20},
      {"cloud_sync_mode", {{"mode", nullptr}}, "/cloud/mode", R"({"mode":null})", 20},
      {"cloud_sync_mode", {{"mode", ""}}, "/cloud/mode", R"({"mode":""})", 20},
      {"cloud_sync_mode", {{"mode", "auto"}, {"x", 1}}, "/cloud/mode", R"({"mode":"auto"})", 20},
      {"cloud_sync_now", {{"force", true}}, "/cloud/sync", "{}", 75},
  };
  RecordingServer server;
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.command) + " " + c.args.dump());
    // One server is reused for all the cases, so both records are emptied first; otherwise the
    // counts of exactly one request and one call below would fail from the second case on.
    server.forget();
    server.link.calls.clear();
    // `substr(1)` drops the leading slash, so "/cloud/status" is answered under "cloud/status".
    // The data gives `mode` before `B`, yet the reply is expected with `B` first, because keys are
    // printed in sorted order.
    server.answer(std::string(c.path).substr(1), R"({"ok":true,"data":{"mode":"local","B":[]}})");
    EXPECT_EQ(call(c.command, c.args), R"(value {"B":[],"mode":"local"})");
    auto requests = server.requests();
    // An ASSERT, because `requests[0]` must not be read from an empty list.
    ASSERT_EQ(requests.size(), 1u);
    // The slash is part of the path, not escaped into one segment.
    EXPECT_EQ(requests[0].path, c.path);
    EXPECT_EQ(requests[0].authorization, "Bearer " + std::string(RecordingServer::kToken));
    EXPECT_EQ(requests[0].body, c.body);
    ASSERT_EQ(server.link.calls.size(), 1u);
    EXPECT_EQ(server.link.calls[0].timeout_seconds, c.timeout_s);
  }
}

// The outline of a row that calls at once and answers `failure` of the call's text.
std::string keeping(std::string_view op, std::uint64_t timeout_s,
                    const std::function<std::string(const std::string&)>& failure) {
  // The first part says "after a call" even with the server down, since these rows do not ask
  // first. An empty text stays empty in the reply, and a success without data answers null, not
  // the failure object.
  return "down value " + failure("tovak not running") +
         " after a call | failed \"model is busy\" value " + failure("model is busy") +
         " | failed \"\" value " + failure("") + " | no data value null | " + std::string(op) +
         " " + std::to_string(timeout_s) + "s";
}

TEST(CloudSyncCommands, AFailedCallKeepsItsTextInTheCommandsOwnObject) {
  EXPECT_EQ(outline("cloud_sync_status", Json::object()),
            keeping("cloud/status", 20, [](const std::string& text) {
              // The text is pasted in without escaping, which holds because the three texts from
              // `keeping` contain no quote or backslash.
              return R"({"authed":false,"baseUrl":null,"cloudCounts":null,"lastError":")" + text +
                     R"(","lastSyncAt":null,"localCounts":null,"mode":"cloud","syncEnabled":false,)"
                     R"("unavailable":true})";
            }));
  // "cloud" whatever mode was asked for.
  for (const Json& mode : {Json("local"), Json(), Json("cloud")}) {
    EXPECT_EQ(outline("cloud_sync_mode", {{"mode", mode}}),
              keeping("cloud/mode", 20,
                      [](const std::string& text) {
                        return R"({"error":")" + text +
                               R"(","mode":"cloud","ok":false,"unavailable":true})";
                      }))
        << mode;
  }
  EXPECT_EQ(outline("cloud_sync_now", Json::object()),
            keeping("cloud/sync", 75, [](const std::string& text) {
              return R"({"error":")" + text + R"(","ok":false,"result":null,"unavailable":true})";
            }));
}

TEST(CloudSyncCommands, ARefusalInTheDataPassesWithoutUnavailable) {
  RecordingServer server;
  // The outer `ok` is true, so the call succeeded and the inner object passes on whole: `code` is
  // kept and the mode stays "local", not the "cloud" of a failure object.
  server.answer(
      "cloud/mode",
      R"({"ok":true,"data":{"ok":false,"mode":"local","error":"Not here.","code":"offline"}})");
  EXPECT_EQ(call("cloud_sync_mode", {{"mode", "cloud"}}),
            R"(value {"code":"offline","error":"Not here.","mode":"local","ok":false})");
  // The server's own refusal, as a failed call, keeps its text.
  server.answer("cloud/sync", R"({"ok":false,"error":"Sign in first."})");
  EXPECT_EQ(call("cloud_sync_now", Json::object()),
            R"(value {"error":"Sign in first.","ok":false,"result":null,"unavailable":true})");
  // The outer `ok` is the text "true", not the flag, and counts as a failure. The answer has no
  // error text to keep, so a general one is expected.
  server.answer("cloud/status", R"({"ok":"true","data":{}})");
  EXPECT_EQ(call("cloud_sync_status", Json::object()),
            R"(value {"authed":false,"baseUrl":null,"cloudCounts":null,"lastError":"tovak error",)"
            R"("lastSyncAt":null,"localCounts":null,"mode":"cloud","syncEnabled":false,)"
            R"("unavailable":true})");
}

TEST(CloudSyncCommands, AModeThatIsNotATextIsRefusedBeforeSending) {
  const std::string prefix = "reject invalid args `mode` for command `cloud_sync_mode`: ";
  // The refusal names the kind of value found, so 5 appears as "integer".
  EXPECT_EQ(refusal("cloud_sync_mode", {{"mode", 5}}),
            prefix + "invalid type: integer, expected a string");
  EXPECT_EQ(refusal("cloud_sync_mode", {{"mode", {{"cloud", true}}}}),
            prefix + "invalid type: map, expected a string");
}

}  // namespace
}  // namespace commands

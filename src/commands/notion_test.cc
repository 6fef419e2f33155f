// Notion's and Brevix's commands share one contract with different names, so one table serves
// both: each case names the family's key for the path and for the count.

#include <gtest/gtest.h>

#include "commands/rows_testing.h"

namespace commands {
namespace {

using norva::Json;
using namespace row_tests;

// Holds the strings that differ between the two families. Bodies, replies and refusals below are
// spliced from them, so each family's keys are checked in full text while the rest of the contract
// is written once.
struct Family {
  std::string prefix;  // "notion" or "brevix"
  std::string path_key;
  // Appears only in the offline replies of status and detect; no request body carries it.
  std::string count_key;
};

const Family kFamilies[] = {{"notion", "dbPath", "pageCount"},
                            {"brevix", "transcriptsPath", "noteCount"}};

// Bodies are compared as whole strings, so key order counts: sync sends `limit`, `mode`,
// `reextract` alphabetically although the command declares `mode` first. An undeclared argument
// such as `x` is dropped from the body.
TEST(NotionAndBrevixCommands, SendTheirBodiesByteForByteWithTheirTimeouts) {
  for (const auto& f : kFamilies) {
    // An absent path and a null one both send null, while "" stays "". Likewise a null `mode`
    // falls back to "commit" but an empty one is sent empty, and a limit of -5 goes out without a
    // range check. For notion the spliced literal reads {"dbPath":null}.
    struct Case {
      std::string command;
      Json args;
      std::string sent;
      std::uint64_t timeout;
    } cases[] = {
        {f.prefix + "_status", {{"x", 1}}, "{}", 20},
        {f.prefix + "_detect", Json::object(), "{}", 20},
        {f.prefix + "_disconnect", Json::object(), "{}", 20},
        {f.prefix + "_connect", Json::object(), R"({")" + f.path_key + R"(":null})", 20},
        {f.prefix + "_connect", {{f.path_key, nullptr}}, R"({")" + f.path_key + R"(":null})", 20},
        {f.prefix + "_connect", {{f.path_key, ""}}, R"({")" + f.path_key + R"(":""})", 20},
        // Sent untested: the core applies no path rule to it.
        {f.prefix + "_connect",
         {{f.path_key, "../no/such place"}},
         R"({")" + f.path_key + R"(":"../no/such place"})",
         20},
        {f.prefix + "_sync", Json::object(), R"({"limit":null,"mode":"commit","reextract":false})",
         600},
        {f.prefix + "_sync",
         {{"mode", ""}, {"reextract", nullptr}},
         R"({"limit":null,"mode":"","reextract":false})",
         600},
        {f.prefix + "_sync",
         {{"mode", nullptr}, {"limit", 25}, {"reextract", true}},
         R"({"limit":25,"mode":"commit","reextract":true})",
         600},
        {f.prefix + "_sync",
         {{"limit", -5}},
         R"({"limit":-5,"mode":"commit","reextract":false})",
         600},
    };
    RecordingServer server;
    for (const auto& c : cases) {
      SCOPED_TRACE(c.command + " " + c.args.dump());
      // One recorder serves all rows of a family, so its requests and the link's calls are both
      // emptied first. Otherwise the counts of one below would fail from the second row on.
      server.forget();
      server.link.calls.clear();
      EXPECT_EQ(call(c.command, c.args), R"(value {"seen":true})");
      auto requests = server.requests();
      // Asserted rather than expected because the next lines index element 0; a failure here
      // leaves the whole test, later rows included.
      ASSERT_EQ(requests.size(), 1u);
      EXPECT_EQ(requests[0].path, "/" + c.command);
      EXPECT_EQ(requests[0].body, c.sent);
      ASSERT_EQ(server.link.calls.size(), 1u);
      EXPECT_EQ(server.link.calls[0].timeout_seconds, c.timeout);
    }
  }
}

TEST(NotionAndBrevixCommands, DownAndFailedGiveTheSameFixedReplyAndDropTheText) {
  // Connect and sync share this refusal, whereas disconnect reports ok even when the server is
  // down.
  const std::string refusal = R"({"error":"brain_offline","ok":false})";
  for (const auto& f : kFamilies) {
    // Both count keys sort between `lastSyncAt` and `processedCount`, and after `found`, so one
    // splice position suits both families. A count key that sorted elsewhere would need its own
    // expected string.
    const std::pair<std::string, std::string> cases[] = {
        {f.prefix + "_status", R"({"available":false,"connected":false,"lastSyncAt":null,")" +
                                   f.count_key + R"(":0,"processedCount":0,"stats":{}})"},
        {f.prefix + "_detect", R"({"found":false,")" + f.count_key + R"(":0})"},
        {f.prefix + "_connect", refusal},
        {f.prefix + "_disconnect", R"({"ok":true})"},
        {f.prefix + "_sync", refusal},
    };
    for (const auto& [command, fixed] : cases) {
      SCOPED_TRACE(command);
      expect_reply_while_down(command, Json::object(), fixed);
      RecordingServer server;
      // Covers an explicit failure, an `ok` that is the string "true" instead of the boolean, and
      // a body that is not JSON. All three must give the fixed reply, with "database is locked"
      // reaching nobody.
      for (const char* failure : {R"({"ok":false,"error":"database is locked"})",
                                  R"({"ok":"true","data":{}})", "not json"}) {
        server.answer(command, failure);
        EXPECT_EQ(call(command, Json::object()), "value " + fixed) << failure;
      }
      // A status of another shape than the offline one passes unchanged.
      server.answer(command, R"({"ok":true,"data":{"connected":true,"extra":1}})");
      EXPECT_EQ(call(command, Json::object()), R"(value {"connected":true,"extra":1})");
    }
  }
}

// Values are not coerced: 2.5 is not rounded, "25" is not parsed and "yes" is not taken as true.
// Null is absent from these rows because optional arguments accept it.
TEST(NotionAndBrevixCommands, MistypedArgumentsAreRefusedBeforeAnythingIsSent) {
  for (const auto& f : kFamilies) {
    const std::string sync = f.prefix + "_sync";
    const std::string connect = f.prefix + "_connect";
    const Refused cases[] = {
        {connect,
         {{f.path_key, 5}},
         invalid_args(f.path_key, connect, "invalid type: integer, expected a string")},
        {connect,
         {{f.path_key, Json::array({"/a"})}},
         invalid_args(f.path_key, connect, "invalid type: sequence, expected a string")},
        {sync,
         {{"limit", 2.5}},
         invalid_args("limit", sync, "invalid type: floating point, expected i64")},
        {sync,
         {{"limit", "25"}},
         invalid_args("limit", sync, "invalid type: string, expected i64")},
        {sync,
         {{"reextract", "yes"}},
         invalid_args("reextract", sync, "invalid type: string, expected a boolean")},
        // Read in the order mode, limit, reextract: the first bad one is named.
        {sync,
         {{"reextract", 1}, {"limit", true}, {"mode", false}},
         invalid_args("mode", sync, "invalid type: boolean, expected a string")},
        {sync,
         {{"reextract", 1}, {"limit", true}},
         invalid_args("limit", sync, "invalid type: boolean, expected i64")},
    };
    expect_refused_before_sending(cases);
  }
}

}  // namespace
}  // namespace commands

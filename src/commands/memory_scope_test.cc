/*
 * Checks the `memory_scope` command through the registered command table, with a fake brain server
 * that records what it is sent. An `op` word selects a server operation, a request body and a
 * timeout, and the server's data comes back unchanged. The failure paths are covered in order:
 * malformed arguments and unknown words stop before any call, while a server that is down or
 * refuses gives a reply that depends on the word.
 */
#include "commands/memory_scope.h"

#include <gtest/gtest.h>

#include "brain/link.h"
#include "ipc/command.h"
#include "testing/commands.h"

namespace commands {
namespace {

using brain::FakeServerForTesting;
using testing_support::parsed;
using testing_support::reply_value;
using testing_support::run_command;

ipc::Reply run_scope(const Json& args) { return run_command("memory_scope", args); }

Json run_scope_value(const Json& args) { return reply_value("memory_scope", args); }

// What `get` answers when there is no server data: a readable view with an empty folder list, so a
// screen that only reads gets no error.
const Json kOfflineGet = parsed(R"({"unavailable":true,"needsChoice":false,"folders":[]})");
const Json kStarting =
    parsed(R"({"ok":false,"error":"Norva's engine is still starting. Try again in a moment."})");

// Runs each word once and compares the one recorded call. `set` forwards the whole list and keeps
// null apart from an empty list, while `add`, `remove` and `store_set` send just the first folder.
// With the two folders below, `add` sends "/home/a/Notes" and drops "/home/a/Work".
TEST(MemoryScope, EachWordPicksItsOperationBodyAndTimeout) {
  const Json two = Json::array({"/home/a/Notes", "/home/a/Work"});
  struct Case {
    Json args;
    const char* operation;
    Json body;
    std::uint64_t timeout;
  } cases[] = {
      {{{"op", "get"}, {"folders", two}}, "memory_scope_get", Json::object(), 60},
      {{{"op", "set"}, {"folders", two}}, "memory_scope_set", {{"folders", two}}, 60},
      {{{"op", "set"}}, "memory_scope_set", parsed(R"({"folders":null})"), 60},
      {{{"op", "set"}, {"folders", Json::array()}},
       "memory_scope_set",
       parsed(R"({"folders":[]})"),
       60},
      {{{"op", "add"}, {"folders", two}},
       "memory_scope_add",
       parsed(R"({"folder":"/home/a/Notes"})"),
       120},
      {{{"op", "add"}}, "memory_scope_add", parsed(R"({"folder":null})"), 120},
      {{{"op", "add"}, {"folders", Json::array()}},
       "memory_scope_add",
       parsed(R"({"folder":null})"),
       120},
      {{{"op", "add"}, {"folders", {" relative/ "}}},
       "memory_scope_add",
       parsed(R"({"folder":" relative/ "})"),
       120},
      {{{"op", "remove"}, {"folders", two}},
       "memory_scope_remove",
       parsed(R"({"folder":"/home/a/Notes"})"),
       60},
      {{{"op", "store_get"}, {"folders", two}}, "memory_store_get", Json::object(), 20},
      {{{"op", "store_set"}, {"folders", two}},
       "memory_store_set",
       parsed(R"({"dir":"/home/a/Notes"})"),
       240},
      {{{"op", "store_set"}, {"folders", nullptr}},
       "memory_store_set",
       parsed(R"({"dir":null})"),
       240},
      {{{"op", "legacy_scan"}, {"folders", two}}, "converted_legacy_scan", Json::object(), 120},
      {{{"op", "legacy_move"}}, "converted_legacy_move", Json::object(), 240},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.dump());
    FakeServerForTesting server(
        true, [](std::string_view, const Json&) -> norva::Result<Json> { return Json(); });
    // The handler succeeds with null data, which must not be mistaken for a failed call.
    EXPECT_EQ(run_scope_value(c.args), Json()) << "data null is answered as it came";
    ASSERT_EQ(server.calls.size(), 1u);
    EXPECT_EQ(server.calls[0].op, c.operation);
    EXPECT_EQ(server.calls[0].body, c.body);
    EXPECT_EQ(server.calls[0].timeout_seconds, c.timeout);
  }
}

// Matching is exact: case, blanks and even a trailing NUL byte (the four-character "get") make a
// word unknown.
TEST(MemoryScope, WordsOutsideTheTableAreAnsweredAtOnce) {
  const std::string words[] = {
      "GET",     " get", "get ", "", "Get", "store-get", "legacy", "scan", std::string("get\0", 4),
      "g\u00e9t"};
  // The reply is the same with the server up or down, so the word is checked before the server's
  // state.
  for (bool up : {true, false}) {
    FakeServerForTesting server(
        up, [](std::string_view, const Json&) -> norva::Result<Json> { return Json::object(); });
    for (const auto& word : words) {
      SCOPED_TRACE(word);
      EXPECT_EQ(run_scope_value({{"op", word}, {"folders", {"/a"}}}),
                parsed(R"({"error":"unknown memory-scope op","unavailable":true})"));
    }
    EXPECT_TRUE(server.calls.empty());
  }
}

TEST(MemoryScope, DownAndFailedCallsReadOrReportByWord) {
  const char* words[] = {"get",       "set",       "add",         "remove",
                         "store_get", "store_set", "legacy_scan", "legacy_move"};
  for (const char* word : words) {
    SCOPED_TRACE(word);
    // Only `get` falls back to a view; the other words, including the reading `store_get` and
    // `legacy_scan`, report an error.
    bool get = std::string_view(word) == "get";
    {
      FakeServerForTesting down(false, nullptr);
      Json reply = run_scope_value({{"op", word}});
      EXPECT_EQ(reply, get ? kOfflineGet : kStarting);
      EXPECT_FALSE(!get && reply.contains("unavailable"));
      EXPECT_TRUE(down.calls.empty());
    }
    FakeServerForTesting failed(true, [](std::string_view, const Json&) -> norva::Result<Json> {
      return norva::error("Folder not found: /nope");
    });
    // The server's own error text reaches the caller word for word, except for `get`, which hides
    // it behind the offline view.
    EXPECT_EQ(run_scope_value({{"op", word}, {"folders", {"/nope"}}}),
              get ? kOfflineGet : parsed(R"({"ok":false,"error":"Folder not found: /nope"})"));
  }
}

TEST(MemoryScope, ArgumentErrorsRejectBeforeAnythingIsSent) {
  // A missing, null or numeric `op`, a list with one wrong element, and a bare string in place of
  // a list.
  const Json calls[] = {
      Json::object(),
      {{"op", nullptr}},
      {{"op", 1}},
      {{"op", "add"}, {"folders", {"/a", 2}}},
      {{"op", "add"}, {"folders", "/a"}},
  };
  FakeServerForTesting server(true, nullptr);
  for (const Json& args : calls) {
    ipc::Reply reply = run_scope(args);
    EXPECT_FALSE(reply.ok) << args.dump();
    // Only the shared prefix is compared, because the rest of the message differs with the
    // argument and the fault.
    EXPECT_TRUE(reply.error.starts_with("invalid args `")) << reply.error;
  }
  EXPECT_TRUE(server.calls.empty());
}

}  // namespace
}  // namespace commands

/*
 * Runs the memory commands by name with JSON arguments and compares their replies with tables of
 * expected values. A fake brain server stands in for the real one: its first argument says whether
 * it is up, its second produces the answers, and its `calls` record holds the operation, body and
 * timeout of what was sent. Tables that check `calls` build a fresh fake for each row, so an
 * earlier row cannot add to the record. The cases separate three outcomes: data passed on, a fixed
 * offline reply, and a rejection with an error text.
 */
#include "commands/memories.h"

#include <gtest/gtest.h>

#include <limits>

#include "brain/link.h"
#include "ipc/command.h"
#include "testing/commands.h"
#include "tovak/ops.h"

namespace commands {
namespace {

using brain::FakeServerForTesting;
using testing_support::answering;
using testing_support::failing;
using testing_support::parsed;
using testing_support::reply_value;
using testing_support::run_command;

// The offline listing says `semantic` false whatever the query was, so a search for "tea" that
// fails does not claim to have searched by meaning.
const Json kMemoriesOfflineList = parsed(R"({"memories":[],"semantic":false,"unavailable":true})");
// Differs from an answered reply in carrying `unavailable` and no `live` key, with zero counts
// rather than missing ones.
const Json kOfflineStats = parsed(R"({"active":0,"byKind":{},"total":0,"unavailable":true})");

// Pins the defaults, the clamp of the limit and the timeout together. A limit of 0 or -5 is sent
// as 1 and 2001 as 2000. An empty status becomes "active" while a blank one is sent as typed, and
// an empty source path is dropped. Spaces around a word stay in the query that is sent.
TEST(ListMemories, BodyAndTimeoutFollowTheArguments) {
  // 1 << 20 is 1,048,576 bytes. The word and the blanks have the same length but get 60 and 20
  // seconds, so the content of the query sets the timeout and not its size.
  const std::string megabyte_word(1 << 20, 'a');
  const std::string megabyte_blank(1 << 20, ' ');
  struct Case {
    const char* name;
    Json args;
    Json body;
    std::uint64_t timeout;
    // Expected in the reply. It goes with the timeout: true in the rows of 60 seconds, false in
    // those of 20.
    bool semantic;
  } cases[] = {
      {"no arguments", Json::object(), parsed(R"({"q":"","status":"active","limit":1000})"), 20,
       false},
      {"only spaces",
       {{"q", "   "}},
       parsed(R"({"q":"   ","status":"active","limit":1000})"),
       20,
       false},
      {"non-ASCII white space only",
       {{"q", "\u00a0\u3000\u2028"}},
       {{"q", "\u00a0\u3000\u2028"}, {"status", "active"}, {"limit", 1000}},
       20,
       false},
      {"a word between spaces",
       {{"q", " tea "}},
       parsed(R"({"q":" tea ","status":"active","limit":1000})"),
       60,
       true},
      {"a megabyte of one word",
       {{"q", megabyte_word}},
       {{"q", megabyte_word}, {"status", "active"}, {"limit", 1000}},
       60,
       true},
      {"a megabyte of blanks",
       {{"q", megabyte_blank}},
       {{"q", megabyte_blank}, {"status", "active"}, {"limit", 1000}},
       20,
       false},
      {"empty status",
       {{"status", ""}},
       parsed(R"({"q":"","status":"active","limit":1000})"),
       20,
       false},
      {"blank status kept",
       {{"status", "  "}},
       parsed(R"({"q":"","status":"  ","limit":1000})"),
       20,
       false},
      {"status all",
       {{"status", "all"}},
       parsed(R"({"q":"","status":"all","limit":1000})"),
       20,
       false},
      {"limit null",
       {{"limit", nullptr}},
       parsed(R"({"q":"","status":"active","limit":1000})"),
       20,
       false},
      {"limit 0", {{"limit", 0}}, parsed(R"({"q":"","status":"active","limit":1})"), 20, false},
      {"limit -5", {{"limit", -5}}, parsed(R"({"q":"","status":"active","limit":1})"), 20, false},
      {"limit 2000",
       {{"limit", 2000}},
       parsed(R"({"q":"","status":"active","limit":2000})"),
       20,
       false},
      {"limit 2001",
       {{"limit", 2001}},
       parsed(R"({"q":"","status":"active","limit":2000})"),
       20,
       false},
      {"limit at the 64-bit minimum",
       {{"limit", std::numeric_limits<std::int64_t>::min()}},
       parsed(R"({"q":"","status":"active","limit":1})"),
       20,
       false},
      {"limit at the 64-bit maximum",
       {{"limit", std::numeric_limits<std::int64_t>::max()}},
       parsed(R"({"q":"","status":"active","limit":2000})"),
       20,
       false},
      {"empty source path left out",
       {{"sourcePath", ""}},
       parsed(R"({"q":"","status":"active","limit":1000})"),
       20,
       false},
      {"source path sent",
       {{"sourcePath", "/n/a.md"}, {"q", "x"}},
       parsed(R"({"q":"x","status":"active","limit":1000,"sourcePath":"/n/a.md"})"),
       60,
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The answer holds no `semantic` key, so the flag in the reply has to be worked out from the
    // query.
    FakeServerForTesting server(true, answering(parsed(R"({"memories":[]})")));
    EXPECT_EQ(reply_value("list_memories", c.args),
              (Json{{"memories", Json::array()}, {"semantic", c.semantic}}));
    // Asserted rather than expected, because the lines below index `calls[0]`, which does not
    // exist if nothing was sent.
    ASSERT_EQ(server.calls.size(), 1u);
    EXPECT_EQ(server.calls[0].op, "memories_list");
    EXPECT_EQ(server.calls[0].body, c.body);
    EXPECT_EQ(server.calls[0].timeout_seconds, c.timeout);
  }
}

// A memory gets `text` from `fact` only when the `text` key is absent: a null or empty `text`
// counts as present and stays. The copy keeps its type, even an object. Items that are not
// objects, or have neither key, pass unchanged. The reply is built anew rather than forwarded, so
// a stray `unavailable` from the server is gone. When `memories` is not an array, or the data is
// not an object, the whole answer is replaced by the offline listing.
TEST(ListMemories, TextIsCopiedFromFactAndEveryOtherShapeIsTheOfflineReply) {
  struct Case {
    const char* data;
    Json reply;
  } cases[] = {
      {R"({"memories":[{"id":1,"fact":"tea"}]})",
       parsed(R"({"memories":[{"id":1,"fact":"tea","text":"tea"}],"semantic":false})")},
      {R"({"memories":[{"fact":{"a":[1]}}]})",
       parsed(R"({"memories":[{"fact":{"a":[1]},"text":{"a":[1]}}],"semantic":false})")},
      {R"({"memories":[{"text":null,"fact":"tea"},{"text":"","fact":"tea"}]})",
       parsed(
           R"({"memories":[{"text":null,"fact":"tea"},{"text":"","fact":"tea"}],"semantic":false})")},
      {R"({"memories":[{"id":2},5,"s",null,[{"fact":"x"}],1.5e300]})",
       parsed(R"({"memories":[{"id":2},5,"s",null,[{"fact":"x"}],1.5e300],"semantic":false})")},
      {R"({"memories":[],"total":3,"unavailable":true})",
       parsed(R"({"memories":[],"semantic":false,"total":3})")},
      {R"({})", kMemoriesOfflineList},
      {R"({"memories":null})", kMemoriesOfflineList},
      {R"({"memories":{"0":{"text":"a"}}})", kMemoriesOfflineList},
      {R"({"memories":"[]"})", kMemoriesOfflineList},
      {R"([{"memories":[]}])", kMemoriesOfflineList},
      {R"("memories")", kMemoriesOfflineList},
      {R"(null)", kMemoriesOfflineList},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.data);
    FakeServerForTesting server(true, answering(parsed(c.data)));
    // No query is given, so `semantic` is false in the accepted rows as well as in the offline
    // ones.
    EXPECT_EQ(reply_value("list_memories", Json::object()), c.reply);
  }
}

// The server's own flag beats the query in both directions: "tea" with false stays false, and an
// empty query with true stays true. The largest total, 18446744073709551615, is 2^64 - 1 and must
// come through unsigned; a signed 64-bit integer could not hold it. 2.0 is dropped although its
// value is whole, because it is written as a float.
TEST(ListMemories, TheServersTotalAndSemanticPassThrough) {
  struct Case {
    const char* data;
    const char* q;
    Json reply;
  } cases[] = {
      {R"({"memories":[{"text":"a"}],"total":40,"semantic":false})", "tea",
       parsed(R"({"memories":[{"text":"a"}],"semantic":false,"total":40})")},
      {R"({"memories":[],"total":0,"semantic":true})", "",
       parsed(R"({"memories":[],"semantic":true,"total":0})")},
      {R"({"memories":[],"total":18446744073709551615})", "tea",
       parsed(R"({"memories":[],"semantic":true,"total":18446744073709551615})")},
      // Not a boolean or not a whole count of zero or more: the query decides, and no total.
      {R"({"memories":[],"total":-1,"semantic":"yes"})", "tea",
       parsed(R"({"memories":[],"semantic":true})")},
      {R"({"memories":[],"total":2.0,"semantic":1})", " ",
       parsed(R"({"memories":[],"semantic":false})")},
      {R"({"memories":[],"total":"7","semantic":null})", "",
       parsed(R"({"memories":[],"semantic":false})")},
      {R"({"memories":[],"count":5,"extra":true})", "",
       parsed(R"({"memories":[],"semantic":false})")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.data);
    FakeServerForTesting server(true, answering(parsed(c.data)));
    EXPECT_EQ(reply_value("list_memories", {{"q", c.q}}), c.reply);
  }
}

// Being down and failing look the same to the screen. They differ in that a server known to be
// down is not asked at all.
TEST(ListMemories, DownOrFailedIsTheOfflineReplyAndDownSendsNothing) {
  {
    // No answering function is needed, since a down server must not be called. The braces end this
    // fake before the next one is built.
    FakeServerForTesting down(false, nullptr);
    EXPECT_EQ(reply_value("list_memories", {{"q", "tea"}}), kMemoriesOfflineList);
    EXPECT_TRUE(down.calls.empty());
  }
  FakeServerForTesting failed(true, failing("operation timed out"));
  // The error text does not reach the reply; the caller learns only that the list is unavailable.
  EXPECT_EQ(reply_value("list_memories", {{"q", "tea"}}), kMemoriesOfflineList);
}

// Two functions judge the same query, one for the `semantic` flag and one for the timeout, and
// they must agree or the flag would not match the wait allowed. The test asks only for agreement,
// not for a particular verdict. The hard inputs are characters that are easily classed
// differently: U+0085 is white space in Unicode, while U+200B and U+180E are not.
TEST(ListMemories, SemanticIsTheSameTestAsTheLongerTimeout) {
  const char* queries[] = {"",       " ", "\t\n",  "\u00a0", "\u3000x\u3000",
                           "\u200b", "a", " a b ", "\u0085", "\u180e"};
  for (const char* q : queries) {
    EXPECT_EQ(is_semantic_query(q), tovak::memories_list_timeout(std::string(q)) == 60) << q;
  }
}

// A usable `active` is repeated as `total`. Floats are refused even when whole, such as 7.0 and
// 1e3, and so is 18446744073709551616, one more than an unsigned 64-bit integer can hold.
TEST(MemoryStats, ActiveMustBeAWholeNumberOfZeroOrMore) {
  // The third memory has no `kind` and is counted as "fact", which gives two decisions and one
  // fact.
  const Json listed = parsed(R"({"memories":[{"kind":"decision"},{"kind":"decision"},{"id":3}]})");
  struct Case {
    const char* stats;
    Json reply;  // null: the offline reply, without the second call
  } cases[] = {
      {R"({"active":12})",
       parsed(R"({"active":12,"total":12,"byKind":{"decision":2,"fact":1},"live":true})")},
      {R"({"active":0,"other":1})",
       parsed(R"({"active":0,"total":0,"byKind":{"decision":2,"fact":1},"live":true})")},
      {R"({"active":18446744073709551615})",
       parsed(
           R"({"active":18446744073709551615,"total":18446744073709551615,"byKind":{"decision":2,"fact":1},"live":true})")},
      {R"({"active":7.0})", nullptr},
      {R"({"active":1e3})", nullptr},
      {R"({"active":-3})", nullptr},
      {R"({"active":18446744073709551616})", nullptr},
      {R"({"active":"7"})", nullptr},
      {R"({"active":null})", nullptr},
      {R"({"active":true})", nullptr},
      {R"({"total":7})", nullptr},
      {R"([7])", nullptr},
      {R"(7)", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stats);
    // Answers by operation: the statistics get the row's data and anything else gets the list, so
    // one fake serves both calls.
    FakeServerForTesting server(true, [&](std::string_view op, const Json&) -> norva::Result<Json> {
      return op == "memory_stats" ? parsed(c.stats) : listed;
    });
    bool offline = c.reply.is_null();
    EXPECT_EQ(reply_value("memory_stats", Json::object()), offline ? kOfflineStats : c.reply);
    // Refused statistics end the command after one call. Only a usable `active` without counts by
    // kind leads on to the list.
    ASSERT_EQ(server.calls.size(), offline ? 1u : 2u);
    if (!offline) {
      EXPECT_EQ(server.calls[1].op, "memories_list");
      // This body has no `q` key, unlike the one `list_memories` sends, which carries an empty
      // query.
      EXPECT_EQ(server.calls[1].body, parsed(R"({"status":"active","limit":1000})"));
      EXPECT_EQ(server.calls[1].timeout_seconds, 20u);
    }
  }
}

// An empty kind is a kind of its own, but one that is missing or not a string counts as "fact". In
// the first row the two empty kinds give 2, and the number 5, the string "x", the null and the
// real "fact" give 4. A list that fails or has the wrong shape leaves `byKind` empty without
// spoiling the rest.
TEST(MemoryStats, KindsAreCountedFromWhateverTheListHolds) {
  struct Case {
    Json list;  // an error text when a string
    Json by_kind;
  } cases[] = {
      {parsed(R"({"memories":[{"kind":""},{"kind":""},{"kind":5},"x",null,{"kind":"fact"}]})"),
       parsed(R"({"":2,"fact":4})")},
      {parsed(R"({"memories":[]})"), Json::object()},
      {parsed(R"({"memories":{"kind":"a"}})"), Json::object()},
      {parsed(R"({"memories":null})"), Json::object()},
      {parsed(R"([])"), Json::object()},
      {Json("list failed"), Json::object()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.list.dump());
    FakeServerForTesting server(true, [&](std::string_view op, const Json&) -> norva::Result<Json> {
      if (op == "memory_stats") return parsed(R"({"active":5})");
      // A string row becomes a failed list call, while the statistics call before it has already
      // succeeded.
      if (c.list.is_string()) return norva::error(c.list.get<std::string>());
      return c.list;
    });
    // The reply stays `live` even when the list call failed, because `active` came from the
    // server.
    EXPECT_EQ(reply_value("memory_stats", Json::object()),
              (Json{{"active", 5}, {"total", 5}, {"byKind", c.by_kind}, {"live", true}}));
  }
}

// The server counts every memory; the list is asked only when its counts are missing or not
// counts (then at most the first thousand are counted).
TEST(MemoryStats, TheServersOwnCountsCoverEveryMemory) {
  // Its single decision differs from the server's counts in the rows, so the reply shows which
  // source was used.
  const Json listed = parsed(R"({"memories":[{"kind":"decision"}]})");
  struct Case {
    const char* stats;
    // One bad count discards the server's whole object. A count of 0, -1 or "2", or an array in
    // place of the object, gives the list's {"decision":1} instead, while the empty object that
    // comes with `active` 0 is accepted.
    Json by_kind;
    // 1 when the server's counts were used, 2 when the list had to be asked.
    std::size_t calls;
  } cases[] = {
      {R"({"active":50000,"byKind":{"fact":40000,"decision":10000}})",
       parsed(R"({"fact":40000,"decision":10000})"), 1},
      {R"({"active":0,"byKind":{}})", Json::object(), 1},
      {R"({"active":3,"byKind":{"fact":0}})", parsed(R"({"decision":1})"), 2},
      {R"({"active":3,"byKind":{"fact":-1}})", parsed(R"({"decision":1})"), 2},
      {R"({"active":3,"byKind":{"fact":"2"}})", parsed(R"({"decision":1})"), 2},
      {R"({"active":3,"byKind":[1]})", parsed(R"({"decision":1})"), 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stats);
    FakeServerForTesting server(true, [&](std::string_view op, const Json&) -> norva::Result<Json> {
      return op == "memory_stats" ? parsed(c.stats) : listed;
    });
    Json reply = reply_value("memory_stats", Json::object());
    EXPECT_EQ(reply["byKind"], c.by_kind);
    EXPECT_EQ(reply["live"], true);
    EXPECT_EQ(server.calls.size(), c.calls);
  }
}

TEST(MemoryStats, DownOrFailedIsTheOfflineReply) {
  {
    FakeServerForTesting down(false, nullptr);
    EXPECT_EQ(reply_value("memory_stats", Json::object()), kOfflineStats);
    EXPECT_TRUE(down.calls.empty());
  }
  FakeServerForTesting failed(true, failing("Connection refused"));
  EXPECT_EQ(reply_value("memory_stats", Json::object()), kOfflineStats);
  // A failed statistics call must not be followed by the list call.
  EXPECT_EQ(failed.calls.size(), 1u);
}

// The graph is checked for the presence of `nodes` and not for its value, so a null passes but an
// object with only `edges` does not. The aid counts are not checked: a bare string or an empty
// array is handed on as it came.
TEST(MemoryGraphAndAidStats, GraphNeedsNodesAndAidStatsPassAnything) {
  const Json offline_graph =
      parsed(R"({"nodes":[],"edges":[],"totalMemories":0,"unavailable":true})");
  const Json offline_aid = parsed(
      R"({"total":0,"last7d":0,"today":0,"byTool":{},"byAgent":{},"lastTs":null,"unavailable":true})");
  struct Case {
    const char* command;
    Json args;
    // For the aid counts, `since` is sent as null when the argument is missing, so the key is
    // there in every such row. The graph sends an empty object.
    Json body;
    Json data;  // an error text when a string starting with "!"
    Json reply;
  } cases[] = {
      {"memory_graph", Json::object(), Json::object(), parsed(R"({"nodes":null})"),
       parsed(R"({"nodes":null})")},
      {"memory_graph", Json::object(), Json::object(), parsed(R"({"nodes":[1],"x":2})"),
       parsed(R"({"nodes":[1],"x":2})")},
      {"memory_graph", Json::object(), Json::object(), parsed(R"({"edges":[]})"), offline_graph},
      {"memory_graph", Json::object(), Json::object(), parsed(R"([{"nodes":[]}])"), offline_graph},
      {"memory_graph", Json::object(), Json::object(), Json("!no graph"), offline_graph},
      {"memory_aid_stats", Json::object(), parsed(R"({"since":null})"), parsed(R"("odd")"),
       parsed(R"("odd")")},
      {"memory_aid_stats",
       {{"since", nullptr}},
       parsed(R"({"since":null})"),
       parsed("[]"),
       parsed("[]")},
      {"memory_aid_stats",
       {{"since", -9}},
       parsed(R"({"since":-9})"),
       parsed(R"({"total":1})"),
       parsed(R"({"total":1})")},
      {"memory_aid_stats", Json::object(), parsed(R"({"since":null})"), Json("!busy"), offline_aid},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.command) + " " + c.data.dump());
    FakeServerForTesting server(true, [&](std::string_view, const Json&) -> norva::Result<Json> {
      // The mark separates errors from data that is itself a string: "odd" is a valid answer here,
      // while "!busy" becomes the error "busy".
      if (c.data.is_string() && c.data.get<std::string>().starts_with("!")) {
        return norva::error(c.data.get<std::string>().substr(1));
      }
      return c.data;
    });
    EXPECT_EQ(reply_value(c.command, c.args), c.reply);
    ASSERT_EQ(server.calls.size(), 1u);
    EXPECT_EQ(server.calls[0].op, c.command);
    EXPECT_EQ(server.calls[0].body, c.body);
    EXPECT_EQ(server.calls[0].timeout_seconds, 20u);
  }
  // One down server covers both commands, and the empty record afterwards speaks for the two
  // together.
  FakeServerForTesting down(false, nullptr);
  EXPECT_EQ(reply_value("memory_graph", Json::object()), offline_graph);
  EXPECT_EQ(reply_value("memory_aid_stats", {{"since", 1}}), offline_aid);
  EXPECT_TRUE(down.calls.empty());
}

// The replies do not depend on the number of items or ids, nor on whether the server is up.
// Arguments are still parsed first, so the lists here have the right types even where the items
// are odd.
TEST(RememberAndForget, AnswerTheirFixedRepliesAndAskNothing) {
  const std::pair<const char*, Json> calls[] = {
      {"remember", {{"items", Json::array()}}},
      {"remember", {{"items", parsed(R"([{"text":"tea","kind":"fact"},1,null])")}}},
      {"forget", {{"ids", Json::array()}}},
      {"forget", {{"ids", {1, -2, std::numeric_limits<std::int64_t>::max()}}}},
  };
  for (bool up : {true, false}) {
    // The answer offers `saved` 5, so a reply with 0 shows that it was not used.
    FakeServerForTesting server(up, answering(parsed(R"({"saved":5})")));
    for (const auto& [command, args] : calls) {
      SCOPED_TRACE(std::string(command) + (up ? " up" : " down"));
      Json expected = std::string_view(command) == "remember"
                          ? parsed(R"({"saved":0,"unavailable":true})")
                          : parsed(R"({"forgotten":0,"unavailable":true})");
      EXPECT_EQ(reply_value(command, args), expected);
    }
    EXPECT_TRUE(server.calls.empty());
  }
}

// Wrong types are refused, not converted: 2.0 is no limit, "1" is no id, and an object is no list
// of items. The limit 9223372036854775808 is 2^63, one above the signed 64-bit maximum, and is an
// error rather than clamped to 2000. Null is refused for a required list, though an optional limit
// accepts it.
TEST(ArgumentErrors, RejectBeforeAnythingIsSent) {
  const std::pair<const char*, Json> calls[] = {
      {"memories_merge", {{"discardIds", {1}}}},
      {"memories_merge", {{"keepId", 3.5}, {"discardIds", {1}}}},
      {"memories_merge", {{"keepId", 3}, {"discardIds", {"1"}}}},
      {"memories_merge", {{"keepId", 3}, {"discardIds", {1.5}}}},
      {"memories_merge", {{"keepId", 3}, {"discardIds", nullptr}}},
      {"memories_find_duplicates", {{"threshold", "0.9"}}},
      {"forget", Json::object()},
      {"forget", {{"ids", {1, "2"}}}},
      {"remember", Json::object()},
      {"remember", {{"items", nullptr}}},
      {"remember", {{"items", {{"text", "x"}}}}},
      {"list_memories", {{"q", 5}}},
      {"list_memories", {{"limit", "5"}}},
      {"list_memories", {{"limit", 2.0}}},
      {"list_memories", {{"limit", 9223372036854775808u}}},
      {"memory_aid_stats", {{"since", 1.5}}},
      {"forget_plan", {{"topic", 5}, {"mode", "forget"}}},
      {"forget_plan", {{"topic", "tea"}}},
      {"forget_apply", {{"topic", "tea"}, {"mode", "forget"}, {"memories", Json::array()}}},
  };
  // The server is up, so an empty record at the end can only come from the arguments being
  // rejected.
  FakeServerForTesting server(true, answering(Json::object()));
  for (const auto& [command, args] : calls) {
    SCOPED_TRACE(std::string(command) + " " + args.dump());
    ipc::Reply reply = run_command(command, args);
    EXPECT_FALSE(reply.ok);
    // Only the start of the message is compared, since the rest differs with the argument at
    // fault.
    EXPECT_TRUE(reply.error.starts_with("invalid args `")) << reply.error;
  }
  EXPECT_TRUE(server.calls.empty());
}

// These two commands reject where the listing would give an offline reply, so the user sees why
// nothing happened. Ids go out exactly as given: [4,3,4] keeps its repeat and the id that is also
// `keepId`. A null threshold is left out of the body, the same as a missing one.
TEST(MergeAndDuplicates, BodiesAndTheTwoRejectionTexts) {
  struct Case {
    const char* command;
    Json args;
    Json body;
    std::uint64_t timeout;
    // Written out in full rather than taken from the header's constants, so a change of wording
    // makes these rows fail.
    const char* down_text;
  } cases[] = {
      {"memories_merge",
       {{"keepId", 3}, {"discardIds", {4, 3, 4}}},
       parsed(R"({"keepId":3,"discardIds":[4,3,4]})"),
       60,
       "Norva's memory engine is still starting up. Give it a few seconds, then try again."},
      {"memories_merge",
       {{"keepId", -1}, {"discardIds", Json::array()}},
       parsed(R"({"keepId":-1,"discardIds":[]})"),
       60,
       "Norva's memory engine is still starting up. Give it a few seconds, then try again."},
      {"memories_find_duplicates", Json::object(), Json::object(), 120,
       "Norva's memory engine is still starting up. Give it a few seconds after launch, then try "
       "again."},
      {"memories_find_duplicates",
       {{"threshold", nullptr}},
       Json::object(),
       120,
       "Norva's memory engine is still starting up. Give it a few seconds after launch, then try "
       "again."},
      {"memories_find_duplicates",
       {{"threshold", 0.9}},
       parsed(R"({"threshold":0.9})"),
       120,
       "Norva's memory engine is still starting up. Give it a few seconds after launch, then try "
       "again."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.command) + " " + c.args.dump());
    {
      FakeServerForTesting down(false, nullptr);
      ipc::Reply reply = run_command(c.command, c.args);
      EXPECT_FALSE(reply.ok);
      EXPECT_EQ(reply.error, c.down_text);
      EXPECT_TRUE(down.calls.empty());
    }
    {
      // When the server is up and refuses, its own words become the error without any prefix.
      FakeServerForTesting refused(true, failing("Memory 3 is not active."));
      ipc::Reply reply = run_command(c.command, c.args);
      EXPECT_FALSE(reply.ok);
      EXPECT_EQ(reply.error, "Memory 3 is not active.");
    }
    FakeServerForTesting up(true, answering(parsed(R"({"clusters":[],"merged":2})")));
    EXPECT_EQ(reply_value(c.command, c.args), parsed(R"({"clusters":[],"merged":2})"));
    ASSERT_EQ(up.calls.size(), 1u);
    EXPECT_EQ(up.calls[0].op, c.command);
    EXPECT_EQ(up.calls[0].body, c.body);
    EXPECT_EQ(up.calls[0].timeout_seconds, c.timeout);
  }
  // Null data is a successful answer and reaches the caller as null, not as a failure.
  FakeServerForTesting no_data(true, answering(Json()));
  EXPECT_EQ(reply_value("memories_merge", {{"keepId", 1}, {"discardIds", {2}}}), Json());
}

// The plan body gains `includeFiles` true, which is not an argument. Optional texts are left out
// when null or missing but sent when empty, unlike the source path of a listing. The mode is not
// checked, so "x" goes through, and the chosen memories are sent untouched, including a null and a
// bare string.
TEST(ForgetPlanAndApply, BodiesPassValuesOnAndFailuresAreTheOfflineReplies) {
  const Json offline_plan = parsed(R"({"memories":[],"files":[],"unavailable":true})");
  const Json offline_apply = parsed(R"({"applied":false,"unavailable":true})");
  struct Case {
    const char* command;
    Json args;
    Json body;
    std::uint64_t timeout;
    Json offline;
  } cases[] = {
      {"forget_plan",
       {{"topic", " tea "}, {"mode", "forget"}},
       parsed(R"({"topic":" tea ","mode":"forget","includeFiles":true})"),
       90,
       offline_plan},
      {"forget_plan",
       {{"topic", "tea"}, {"mode", "update"}, {"replacement", ""}, {"root", ""}},
       parsed(R"({"topic":"tea","mode":"update","includeFiles":true,"replacement":"","root":""})"),
       90,
       offline_plan},
      {"forget_plan",
       {{"topic", "tea"}, {"mode", "x"}, {"replacement", nullptr}, {"root", "/home/a"}},
       parsed(R"({"topic":"tea","mode":"x","includeFiles":true,"root":"/home/a"})"),
       90,
       offline_plan},
      {"forget_apply",
       {{"topic", "tea"},
        {"mode", "forget"},
        {"memories", Json::array()},
        {"files", Json::array()}},
       parsed(R"({"topic":"tea","mode":"forget","memories":[],"files":[]})"),
       120,
       offline_apply},
      {"forget_apply",
       {{"topic", ""},
        {"mode", "update"},
        {"memories", parsed(R"([{"id":1,"action":"update","newText":"x"},null,"y"])")},
        {"files", parsed(R"([{"path":"/a.md"}])")}},
       parsed(
           R"({"topic":"","mode":"update","memories":[{"id":1,"action":"update","newText":"x"},null,"y"],"files":[{"path":"/a.md"}]})"),
       120,
       offline_apply},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.command) + " " + c.args.dump());
    {
      FakeServerForTesting down(false, nullptr);
      EXPECT_EQ(reply_value(c.command, c.args), c.offline);
      EXPECT_TRUE(down.calls.empty());
    }
    {
      // The error text is dropped in favour of the offline reply, so a timeout looks the same as a
      // server that is down.
      FakeServerForTesting late(true, failing("operation timed out after 90 s"));
      EXPECT_EQ(reply_value(c.command, c.args), c.offline);
    }
    // A bare string is no plan and no result, yet it comes back unchanged: the shape of the answer
    // is not checked.
    FakeServerForTesting up(true, answering(parsed(R"("as it came")")));
    EXPECT_EQ(reply_value(c.command, c.args), parsed(R"("as it came")"));
    ASSERT_EQ(up.calls.size(), 1u);
    EXPECT_EQ(up.calls[0].op, c.command);
    EXPECT_EQ(up.calls[0].body, c.body);
    EXPECT_EQ(up.calls[0].timeout_seconds, c.timeout);
  }
}

}  // namespace
}  // namespace commands

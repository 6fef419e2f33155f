#include "commands/memories.h"

#include <gtest/gtest.h>

#include <limits>

#include "brain/link.h"
#include "ipc/command.h"
#include "ipc/runners.h"
#include "tovak/ops.h"

namespace commands {
namespace {

using brain::FakeServerForTesting;

// A command run the way the dispatcher runs it: arguments read, then the body under its runner.
ipc::Reply run(std::string_view name, const Json& args) {
  const ipc::Command* command = ipc::Registry::global().find(name);
  EXPECT_NE(command, nullptr) << name;
  return ipc::run_guarded(*command, ipc::Payload::of(args));
}

Json value_of(const ipc::Reply& reply) {
  EXPECT_TRUE(reply.ok) << reply.error;
  auto parsed = norva::parse_json(reply.value_json);
  return parsed ? *parsed : Json("unparsed");
}

Json run_value(std::string_view name, const Json& args) { return value_of(run(name, args)); }

// Server data written as text, so that 7.0 stays a float and 18446744073709551615 an integer.
Json data(std::string_view text) {
  auto parsed = norva::parse_json(text);
  EXPECT_TRUE(parsed) << text;
  return parsed ? *parsed : Json();
}

FakeServerForTesting::Reply answering(Json value) {
  return [value](std::string_view, const Json&) -> norva::Result<Json> { return value; };
}

FakeServerForTesting::Reply failing(std::string text) {
  return
      [text](std::string_view, const Json&) -> norva::Result<Json> { return norva::error(text); };
}

const Json kOfflineList = data(R"({"memories":[],"semantic":false,"unavailable":true})");
const Json kOfflineStats = data(R"({"active":0,"byKind":{},"total":0,"unavailable":true})");

TEST(ListMemories, BodyAndTimeoutFollowTheArguments) {
  const std::string megabyte_word(1 << 20, 'a');
  const std::string megabyte_blank(1 << 20, ' ');
  struct Case {
    const char* name;
    Json args;
    Json body;
    std::uint64_t timeout;
    bool semantic;
  } cases[] = {
      {"no arguments", Json::object(), data(R"({"q":"","status":"active","limit":1000})"), 20,
       false},
      {"only spaces",
       {{"q", "   "}},
       data(R"({"q":"   ","status":"active","limit":1000})"),
       20,
       false},
      {"non-ASCII white space only",
       {{"q", "\u00a0\u3000\u2028"}},
       {{"q", "\u00a0\u3000\u2028"}, {"status", "active"}, {"limit", 1000}},
       20,
       false},
      {"a word between spaces",
       {{"q", " tea "}},
       data(R"({"q":" tea ","status":"active","limit":1000})"),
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
       data(R"({"q":"","status":"active","limit":1000})"),
       20,
       false},
      {"blank status kept",
       {{"status", "  "}},
       data(R"({"q":"","status":"  ","limit":1000})"),
       20,
       false},
      {"status all",
       {{"status", "all"}},
       data(R"({"q":"","status":"all","limit":1000})"),
       20,
       false},
      {"limit null",
       {{"limit", nullptr}},
       data(R"({"q":"","status":"active","limit":1000})"),
       20,
       false},
      {"limit 0", {{"limit", 0}}, data(R"({"q":"","status":"active","limit":1})"), 20, false},
      {"limit -5", {{"limit", -5}}, data(R"({"q":"","status":"active","limit":1})"), 20, false},
      {"limit 2000",
       {{"limit", 2000}},
       data(R"({"q":"","status":"active","limit":2000})"),
       20,
       false},
      {"limit 2001",
       {{"limit", 2001}},
       data(R"({"q":"","status":"active","limit":2000})"),
       20,
       false},
      {"limit at the 64-bit minimum",
       {{"limit", std::numeric_limits<std::int64_t>::min()}},
       data(R"({"q":"","status":"active","limit":1})"),
       20,
       false},
      {"limit at the 64-bit maximum",
       {{"limit", std::numeric_limits<std::int64_t>::max()}},
       data(R"({"q":"","status":"active","limit":2000})"),
       20,
       false},
      {"empty source path left out",
       {{"sourcePath", ""}},
       data(R"({"q":"","status":"active","limit":1000})"),
       20,
       false},
      {"source path sent",
       {{"sourcePath", "/n/a.md"}, {"q", "x"}},
       data(R"({"q":"x","status":"active","limit":1000,"sourcePath":"/n/a.md"})"),
       60,
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeServerForTesting server(true, answering(data(R"({"memories":[]})")));
    EXPECT_EQ(run_value("list_memories", c.args),
              (Json{{"memories", Json::array()}, {"semantic", c.semantic}}));
    ASSERT_EQ(server.calls.size(), 1u);
    EXPECT_EQ(server.calls[0].op, "memories_list");
    EXPECT_EQ(server.calls[0].body, c.body);
    EXPECT_EQ(server.calls[0].timeout_seconds, c.timeout);
  }
}

TEST(ListMemories, TextIsCopiedFromFactAndEveryOtherShapeIsTheOfflineReply) {
  struct Case {
    const char* data;
    Json reply;
  } cases[] = {
      {R"({"memories":[{"id":1,"fact":"tea"}]})",
       data(R"({"memories":[{"id":1,"fact":"tea","text":"tea"}],"semantic":false})")},
      {R"({"memories":[{"fact":{"a":[1]}}]})",
       data(R"({"memories":[{"fact":{"a":[1]},"text":{"a":[1]}}],"semantic":false})")},
      {R"({"memories":[{"text":null,"fact":"tea"},{"text":"","fact":"tea"}]})",
       data(
           R"({"memories":[{"text":null,"fact":"tea"},{"text":"","fact":"tea"}],"semantic":false})")},
      {R"({"memories":[{"id":2},5,"s",null,[{"fact":"x"}],1.5e300]})",
       data(R"({"memories":[{"id":2},5,"s",null,[{"fact":"x"}],1.5e300],"semantic":false})")},
      {R"({"memories":[],"total":3,"unavailable":true})",
       data(R"({"memories":[],"semantic":false})")},
      {R"({})", kOfflineList},
      {R"({"memories":null})", kOfflineList},
      {R"({"memories":{"0":{"text":"a"}}})", kOfflineList},
      {R"({"memories":"[]"})", kOfflineList},
      {R"([{"memories":[]}])", kOfflineList},
      {R"("memories")", kOfflineList},
      {R"(null)", kOfflineList},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.data);
    FakeServerForTesting server(true, answering(data(c.data)));
    EXPECT_EQ(run_value("list_memories", Json::object()), c.reply);
  }
}

TEST(ListMemories, DownOrFailedIsTheOfflineReplyAndDownSendsNothing) {
  {
    FakeServerForTesting down(false, nullptr);
    EXPECT_EQ(run_value("list_memories", {{"q", "tea"}}), kOfflineList);
    EXPECT_TRUE(down.calls.empty());
  }
  FakeServerForTesting failed(true, failing("operation timed out"));
  EXPECT_EQ(run_value("list_memories", {{"q", "tea"}}), kOfflineList);
}

TEST(ListMemories, SemanticIsTheSameTestAsTheLongerTimeout) {
  const char* queries[] = {"",       " ", "\t\n",  "\u00a0", "\u3000x\u3000",
                           "\u200b", "a", " a b ", "\u0085", "\u180e"};
  for (const char* q : queries) {
    EXPECT_EQ(is_semantic_query(q), tovak::memories_list_timeout(std::string(q)) == 60) << q;
  }
}

TEST(MemoryStats, ActiveMustBeAWholeNumberOfZeroOrMore) {
  const Json listed = data(R"({"memories":[{"kind":"decision"},{"kind":"decision"},{"id":3}]})");
  struct Case {
    const char* stats;
    Json reply;  // null: the offline reply, without the second call
  } cases[] = {
      {R"({"active":12})",
       data(R"({"active":12,"total":12,"byKind":{"decision":2,"fact":1},"live":true})")},
      {R"({"active":0,"other":1})",
       data(R"({"active":0,"total":0,"byKind":{"decision":2,"fact":1},"live":true})")},
      {R"({"active":18446744073709551615})",
       data(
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
    FakeServerForTesting server(true, [&](std::string_view op, const Json&) -> norva::Result<Json> {
      return op == "memory_stats" ? data(c.stats) : listed;
    });
    bool offline = c.reply.is_null();
    EXPECT_EQ(run_value("memory_stats", Json::object()), offline ? kOfflineStats : c.reply);
    ASSERT_EQ(server.calls.size(), offline ? 1u : 2u);
    if (!offline) {
      EXPECT_EQ(server.calls[1].op, "memories_list");
      EXPECT_EQ(server.calls[1].body, data(R"({"status":"active","limit":1000})"));
      EXPECT_EQ(server.calls[1].timeout_seconds, 20u);
    }
  }
}

TEST(MemoryStats, KindsAreCountedFromWhateverTheListHolds) {
  struct Case {
    Json list;  // an error text when a string
    Json by_kind;
  } cases[] = {
      {data(R"({"memories":[{"kind":""},{"kind":""},{"kind":5},"x",null,{"kind":"fact"}]})"),
       data(R"({"":2,"fact":4})")},
      {data(R"({"memories":[]})"), Json::object()},
      {data(R"({"memories":{"kind":"a"}})"), Json::object()},
      {data(R"({"memories":null})"), Json::object()},
      {data(R"([])"), Json::object()},
      {Json("list failed"), Json::object()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.list.dump());
    FakeServerForTesting server(true, [&](std::string_view op, const Json&) -> norva::Result<Json> {
      if (op == "memory_stats") return data(R"({"active":5})");
      if (c.list.is_string()) return norva::error(c.list.get<std::string>());
      return c.list;
    });
    EXPECT_EQ(run_value("memory_stats", Json::object()),
              (Json{{"active", 5}, {"total", 5}, {"byKind", c.by_kind}, {"live", true}}));
  }
}

TEST(MemoryStats, DownOrFailedIsTheOfflineReply) {
  {
    FakeServerForTesting down(false, nullptr);
    EXPECT_EQ(run_value("memory_stats", Json::object()), kOfflineStats);
    EXPECT_TRUE(down.calls.empty());
  }
  FakeServerForTesting failed(true, failing("Connection refused"));
  EXPECT_EQ(run_value("memory_stats", Json::object()), kOfflineStats);
  EXPECT_EQ(failed.calls.size(), 1u);
}

TEST(MemoryGraphAndAidStats, GraphNeedsNodesAndAidStatsPassAnything) {
  const Json offline_graph =
      data(R"({"nodes":[],"edges":[],"totalMemories":0,"unavailable":true})");
  const Json offline_aid = data(
      R"({"total":0,"last7d":0,"today":0,"byTool":{},"byAgent":{},"lastTs":null,"unavailable":true})");
  struct Case {
    const char* command;
    Json args;
    Json body;
    Json data;  // an error text when a string starting with "!"
    Json reply;
  } cases[] = {
      {"memory_graph", Json::object(), Json::object(), data(R"({"nodes":null})"),
       data(R"({"nodes":null})")},
      {"memory_graph", Json::object(), Json::object(), data(R"({"nodes":[1],"x":2})"),
       data(R"({"nodes":[1],"x":2})")},
      {"memory_graph", Json::object(), Json::object(), data(R"({"edges":[]})"), offline_graph},
      {"memory_graph", Json::object(), Json::object(), data(R"([{"nodes":[]}])"), offline_graph},
      {"memory_graph", Json::object(), Json::object(), Json("!no graph"), offline_graph},
      {"memory_aid_stats", Json::object(), data(R"({"since":null})"), data(R"("odd")"),
       data(R"("odd")")},
      {"memory_aid_stats", {{"since", nullptr}}, data(R"({"since":null})"), data("[]"), data("[]")},
      {"memory_aid_stats",
       {{"since", -9}},
       data(R"({"since":-9})"),
       data(R"({"total":1})"),
       data(R"({"total":1})")},
      {"memory_aid_stats", Json::object(), data(R"({"since":null})"), Json("!busy"), offline_aid},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.command) + " " + c.data.dump());
    FakeServerForTesting server(true, [&](std::string_view, const Json&) -> norva::Result<Json> {
      if (c.data.is_string() && c.data.get<std::string>().starts_with("!")) {
        return norva::error(c.data.get<std::string>().substr(1));
      }
      return c.data;
    });
    EXPECT_EQ(run_value(c.command, c.args), c.reply);
    ASSERT_EQ(server.calls.size(), 1u);
    EXPECT_EQ(server.calls[0].op, c.command);
    EXPECT_EQ(server.calls[0].body, c.body);
    EXPECT_EQ(server.calls[0].timeout_seconds, 20u);
  }
  FakeServerForTesting down(false, nullptr);
  EXPECT_EQ(run_value("memory_graph", Json::object()), offline_graph);
  EXPECT_EQ(run_value("memory_aid_stats", {{"since", 1}}), offline_aid);
  EXPECT_TRUE(down.calls.empty());
}

TEST(RememberAndForget, AnswerTheirFixedRepliesAndAskNothing) {
  const std::pair<const char*, Json> calls[] = {
      {"remember", {{"items", Json::array()}}},
      {"remember", {{"items", data(R"([{"text":"tea","kind":"fact"},1,null])")}}},
      {"forget", {{"ids", Json::array()}}},
      {"forget", {{"ids", {1, -2, std::numeric_limits<std::int64_t>::max()}}}},
  };
  for (bool up : {true, false}) {
    FakeServerForTesting server(up, answering(data(R"({"saved":5})")));
    for (const auto& [command, args] : calls) {
      SCOPED_TRACE(std::string(command) + (up ? " up" : " down"));
      Json expected = std::string_view(command) == "remember"
                          ? data(R"({"saved":0,"unavailable":true})")
                          : data(R"({"forgotten":0,"unavailable":true})");
      EXPECT_EQ(run_value(command, args), expected);
    }
    EXPECT_TRUE(server.calls.empty());
  }
}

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
  FakeServerForTesting server(true, answering(Json::object()));
  for (const auto& [command, args] : calls) {
    SCOPED_TRACE(std::string(command) + " " + args.dump());
    ipc::Reply reply = run(command, args);
    EXPECT_FALSE(reply.ok);
    EXPECT_TRUE(reply.error.starts_with("invalid args `")) << reply.error;
  }
  EXPECT_TRUE(server.calls.empty());
}

TEST(MergeAndDuplicates, BodiesAndTheTwoRejectionTexts) {
  struct Case {
    const char* command;
    Json args;
    Json body;
    std::uint64_t timeout;
    const char* down_text;
  } cases[] = {
      {"memories_merge",
       {{"keepId", 3}, {"discardIds", {4, 3, 4}}},
       data(R"({"keepId":3,"discardIds":[4,3,4]})"),
       60,
       "Norva's memory engine is still starting up. Give it a few seconds, then try again."},
      {"memories_merge",
       {{"keepId", -1}, {"discardIds", Json::array()}},
       data(R"({"keepId":-1,"discardIds":[]})"),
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
       data(R"({"threshold":0.9})"),
       120,
       "Norva's memory engine is still starting up. Give it a few seconds after launch, then try "
       "again."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.command) + " " + c.args.dump());
    {
      FakeServerForTesting down(false, nullptr);
      ipc::Reply reply = run(c.command, c.args);
      EXPECT_FALSE(reply.ok);
      EXPECT_EQ(reply.error, c.down_text);
      EXPECT_TRUE(down.calls.empty());
    }
    {
      FakeServerForTesting refused(true, failing("Memory 3 is not active."));
      ipc::Reply reply = run(c.command, c.args);
      EXPECT_FALSE(reply.ok);
      EXPECT_EQ(reply.error, "Memory 3 is not active.");
    }
    FakeServerForTesting up(true, answering(data(R"({"clusters":[],"merged":2})")));
    EXPECT_EQ(run_value(c.command, c.args), data(R"({"clusters":[],"merged":2})"));
    ASSERT_EQ(up.calls.size(), 1u);
    EXPECT_EQ(up.calls[0].op, c.command);
    EXPECT_EQ(up.calls[0].body, c.body);
    EXPECT_EQ(up.calls[0].timeout_seconds, c.timeout);
  }
  FakeServerForTesting no_data(true, answering(Json()));
  EXPECT_EQ(run_value("memories_merge", {{"keepId", 1}, {"discardIds", {2}}}), Json());
}

TEST(ForgetPlanAndApply, BodiesPassValuesOnAndFailuresAreTheOfflineReplies) {
  const Json offline_plan = data(R"({"memories":[],"files":[],"unavailable":true})");
  const Json offline_apply = data(R"({"applied":false,"unavailable":true})");
  struct Case {
    const char* command;
    Json args;
    Json body;
    std::uint64_t timeout;
    Json offline;
  } cases[] = {
      {"forget_plan",
       {{"topic", " tea "}, {"mode", "forget"}},
       data(R"({"topic":" tea ","mode":"forget","includeFiles":true})"),
       90,
       offline_plan},
      {"forget_plan",
       {{"topic", "tea"}, {"mode", "update"}, {"replacement", ""}, {"root", ""}},
       data(R"({"topic":"tea","mode":"update","includeFiles":true,"replacement":"","root":""})"),
       90,
       offline_plan},
      {"forget_plan",
       {{"topic", "tea"}, {"mode", "x"}, {"replacement", nullptr}, {"root", "/home/a"}},
       data(R"({"topic":"tea","mode":"x","includeFiles":true,"root":"/home/a"})"),
       90,
       offline_plan},
      {"forget_apply",
       {{"topic", "tea"},
        {"mode", "forget"},
        {"memories", Json::array()},
        {"files", Json::array()}},
       data(R"({"topic":"tea","mode":"forget","memories":[],"files":[]})"),
       120,
       offline_apply},
      {"forget_apply",
       {{"topic", ""},
        {"mode", "update"},
        {"memories", data(R"([{"id":1,"action":"update","newText":"x"},null,"y"])")},
        {"files", data(R"([{"path":"/a.md"}])")}},
       data(
           R"({"topic":"","mode":"update","memories":[{"id":1,"action":"update","newText":"x"},null,"y"],"files":[{"path":"/a.md"}]})"),
       120,
       offline_apply},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.command) + " " + c.args.dump());
    {
      FakeServerForTesting down(false, nullptr);
      EXPECT_EQ(run_value(c.command, c.args), c.offline);
      EXPECT_TRUE(down.calls.empty());
    }
    {
      FakeServerForTesting late(true, failing("operation timed out after 90 s"));
      EXPECT_EQ(run_value(c.command, c.args), c.offline);
    }
    FakeServerForTesting up(true, answering(data(R"("as it came")")));
    EXPECT_EQ(run_value(c.command, c.args), data(R"("as it came")"));
    ASSERT_EQ(up.calls.size(), 1u);
    EXPECT_EQ(up.calls[0].op, c.command);
    EXPECT_EQ(up.calls[0].body, c.body);
    EXPECT_EQ(up.calls[0].timeout_seconds, c.timeout);
  }
}

}  // namespace
}  // namespace commands

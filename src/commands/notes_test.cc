/*
 * Checks the notes commands from end to end: each call goes through a real dispatcher, with notes
 * in a temporary home and a fake brain server in place of the real one. The tests pin the
 * forwarded bodies and timeouts, the fallback replies, and the cases where search and duplicates
 * turn to the local index. The index cache is shared between tests, so it is cleared around each
 * one and again whenever a test rewrites its notes.
 */
#include "commands/notes.h"

#include <gtest/gtest.h>

#include <future>

#include "brain/link.h"
#include "index/index.h"
#include "ipc/dispatcher.h"
#include "testing/files.h"

namespace norva::index {
namespace {

using fsx_testing::ScopedEnv;
using fsx_testing::touch;
using testing_support::TempHome;

using brain::FakeServerForTesting;

// The brain server is down unless a test scripts one; a scripted one stands in while it lives.
class NotesBrainTest : public ::testing::Test {
 protected:
  // The cache outlives a single test, so it is emptied on both sides: nothing is inherited from an
  // earlier test and nothing is left for the next.
  void SetUp() override { clear_cache(); }
  void TearDown() override { clear_cache(); }
  // Must stay above `v`, whose initializer reads its path; members are built in the order they are
  // declared.
  TempHome home;
  FakeServerForTesting down{false, nullptr};
  // Unset for the length of the test, so a value in the developer's own environment cannot affect
  // the results.
  ScopedEnv no_norva_home{"NORVA_HOME", std::nullopt};
  fs::path v = home.path() / "vault";

  // Sends one command and waits for its reply. Some commands run off the calling thread, so the
  // callback hands the reply over through a promise and `get` blocks until it arrives.
  ipc::Reply call(const std::string& name, Json args) {
    ipc::Dispatcher dispatcher;
    std::promise<ipc::Reply> done;
    auto reply = done.get_future();
    EXPECT_TRUE(dispatcher.invoke(name, ipc::Payload::of(std::move(args)), "main",
                                  [&](ipc::Reply r) { done.set_value(std::move(r)); }));
    return reply.get();
  }
};

// Each reply is fixed except for `note_enhance`, which repeats the `kind` it was given, even an
// unknown one such as "limerick".
TEST_F(NotesBrainTest, FallbacksWhileTheServerIsDown) {
  EXPECT_EQ(
      call("search_semantic", {{"root", "/x"}, {"q", "y"}}).value_json,
      R"({"error":"The local AI brain is offline; semantic search needs Ollama + the Norva brain.",)"
      R"("results":[],"unavailable":true})");
  EXPECT_EQ(
      call("ask_notes", {{"question", "why?"}, {"root", nullptr}}).value_json,
      R"({"answer":"The local AI brain is offline. Turn it on (Ollama + the Norva brain) to ask )"
      R"(questions answered from your notes.","empty":true,"sources":[],"unavailable":true})");
  EXPECT_EQ(call("note_enhance", {{"text", "t"}, {"kind", "limerick"}}).value_json,
            R"({"available":false,"kind":"limerick"})");
  EXPECT_EQ(call("notes_scan_folders", Json::object()).value_json,
            R"({"dismissed":[],"found":[],"fromCache":false})");
  EXPECT_EQ(call("notes_scan_dismiss", {{"path", "/p"}}).value_json, R"({"ok":false})");
  EXPECT_TRUE(down.calls.empty());
}

// The table also pins the defaults filled in before sending: 8 results for `search_semantic`, 20
// for `search_notes`, and `force` false for a folder scan. A null `root` in `ask_notes` vanishes
// from the body. Had `search_notes` or `find_duplicates` answered locally, the reply would differ
// from the scripted data.
TEST_F(NotesBrainTest, EachQuestionIsForwardedWithItsBodyAndTheTablesTimeout) {
  touch(v / "a.md", "# Alpha");
  // Data holding every key a command checks for, so each one answers it as it came.
  const Json data{{"clusters", Json::array()}, {"from", "server"}, {"results", Json::array()}};
  // One server lives through all the cases and its calls pile up, which is why each case looks at
  // the last one.
  FakeServerForTesting up(
      true, [&](std::string_view, const Json&) -> norva::Result<Json> { return data; });
  struct Case {
    const char* command;
    Json args;
    const char* op;
    Json body;
    std::uint64_t timeout;
  } cases[] = {
      {"search_semantic",
       {{"root", "/r"}, {"q", "y"}},
       "search_semantic",
       {{"limit", 8}, {"q", "y"}, {"root", "/r"}},
       60},
      {"search_semantic",
       {{"root", "/r"}, {"q", "y"}, {"limit", 3}},
       "search_semantic",
       {{"limit", 3}, {"q", "y"}, {"root", "/r"}},
       60},
      {"ask_notes", {{"question", "why?"}, {"root", nullptr}}, "ask", {{"question", "why?"}}, 180},
      {"ask_notes",
       {{"question", "why?"}, {"root", "/r"}},
       "ask",
       {{"question", "why?"}, {"root", "/r"}},
       180},
      {"note_enhance",
       {{"text", "t"}, {"kind", "limerick"}},
       "note_enhance",
       {{"kind", "limerick"}, {"text", "t"}},
       90},
      {"notes_scan_folders", Json::object(), "notes_scan_folders", {{"force", false}}, 90},
      {"notes_scan_folders", {{"force", true}}, "notes_scan_folders", {{"force", true}}, 90},
      {"notes_scan_dismiss", {{"path", "/p"}}, "notes_scan_dismiss", {{"path", "/p"}}, 20},
      {"find_duplicates", {{"root", v.string()}}, "dedup", {{"root", v.string()}}, 120},
      {"search_notes",
       {{"root", v.string()}, {"q", "alpha"}},
       "search_notes",
       {{"limit", 20}, {"q", "alpha"}, {"root", v.string()}},
       20},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.dump());
    ipc::Reply reply = call(c.command, c.args);
    ASSERT_TRUE(reply.ok) << reply.error;
    EXPECT_EQ(Json::parse(reply.value_json.view()), data);
    ASSERT_FALSE(up.calls.empty());
    EXPECT_EQ(up.calls.back().op, c.op);
    EXPECT_EQ(up.calls.back().body, c.body);
    EXPECT_EQ(up.calls.back().timeout_seconds, c.timeout);
  }
  // As many calls as cases: no command asks twice, and none is answered without asking.
  EXPECT_EQ(up.calls.size(), std::size(cases));
}

// The error text shows up in three different places: as `error` for the semantic search, inside
// the answer sentence for a question, and as an extra key for an enhancement. The two scan
// commands drop it and answer as if the server were down.
TEST_F(NotesBrainTest, AFailedCallAnswersEachCommandsOwnFallback) {
  FakeServerForTesting failing(true, [](std::string_view, const Json&) -> norva::Result<Json> {
    return norva::error("model is busy");
  });
  EXPECT_EQ(call("search_semantic", {{"root", "/x"}, {"q", "y"}}).value_json,
            R"({"error":"model is busy","results":[],"unavailable":true})");
  EXPECT_EQ(call("ask_notes", {{"question", "why?"}, {"root", nullptr}}).value_json,
            R"({"answer":"The local AI is not available right now (model is busy). Start Ollama )"
            R"(to ask your notes.","empty":true,"sources":[],"unavailable":true})");
  EXPECT_EQ(call("note_enhance", {{"text", "t"}, {"kind", "limerick"}}).value_json,
            R"({"available":false,"error":"model is busy","kind":"limerick"})");
  EXPECT_EQ(call("notes_scan_folders", Json::object()).value_json,
            R"({"dismissed":[],"found":[],"fromCache":false})");
  EXPECT_EQ(call("notes_scan_dismiss", {{"path", "/p"}}).value_json, R"({"ok":false})");
  // One call for each of the five commands, so none is retried.
  EXPECT_EQ(failing.calls.size(), 5u);
}

// Duplicates and the word search have local answers: the server's data is used only when it holds
// what the reply needs, and anything else (a failure, data of another shape) answers locally.
TEST_F(NotesBrainTest, DuplicatesAndSearchAnswerLocallyUnlessTheDataFits) {
  // The two titles differ only in case, so they share a group. Each file is 7 bytes long, the
  // `size` expected below.
  touch(v / "a.md", "# Alpha");
  touch(v / "b.md", "# alpha");
  const std::string local_clusters =
      R"({"clusters":[{"notes":[{"path":")" + (v / "a.md").string() +
      R"(","rel":"a.md","size":7,"title":"Alpha"},{"path":")" + (v / "b.md").string() +
      R"(","rel":"b.md","size":7,"title":"alpha"}],"reason":"same title \"alpha\""}],)"
      R"("unavailable":true})";
  // Null stands for a failed call in the handler below; any other value is returned as data.
  Json data;
  FakeServerForTesting server(true, [&](std::string_view, const Json&) -> norva::Result<Json> {
    if (data.is_null()) return norva::error("boom");
    return data;
  });
  // Besides the failure: an array, an object with a `clusters` that is no list, one with a
  // `results` that is no list, and one with neither key.
  const Json unfit[] = {Json(), Json::array(), Json{{"clusters", 1}}, Json{{"results", "x"}},
                        Json{{"other", true}}};
  for (const auto& shape : unfit) {
    SCOPED_TRACE(shape.dump());
    data = shape;
    // Duplicates only ask for the key to be present, so `{"clusters":1}` comes back unchanged. The
    // other four shapes lead to the local clusters.
    EXPECT_EQ(call("find_duplicates", {{"root", v.string()}}).value_json,
              shape.contains("clusters") ? shape.dump() : local_clusters);
    Json found =
        Json::parse(call("search_notes", {{"root", v.string()}, {"q", "alpha"}}).value_json.view());
    // Search is stricter and needs an array, so all five shapes end in the local search, which
    // finds both notes. None of the scripted shapes has a `count` or a `tookMs`, so the values
    // must come from there.
    EXPECT_EQ(found["count"], 2);
    EXPECT_TRUE(found.contains("tookMs"));
  }
}

// Calls the function directly, without the dispatcher, so the limit has to be given here.
TEST_F(NotesBrainTest, SearchWithTheServerDownIsTheLocalSearch) {
  touch(v / "a.md", "# Alpha\n");
  Json routed = search_notes_routed(v.string(), "alpha", 20);
  EXPECT_EQ(routed["count"], 1);
  EXPECT_TRUE(down.calls.empty());
}

// The server is down throughout, yet the replies are argument errors and not the offline
// fallbacks, so the arguments are checked first. A negative limit counts as a wrong value, a
// fractional one as a wrong type.
TEST_F(NotesBrainTest, ArgumentsAreCheckedBeforeAnyBody) {
  EXPECT_EQ(call("search_semantic", {{"root", "/x"}, {"q", "y"}, {"limit", -1}}).error,
            "invalid args `limit` for command `search_semantic`: invalid value: negative integer, "
            "expected u64");
  EXPECT_EQ(call("search_semantic", {{"root", "/x"}, {"q", "y"}, {"limit", 2.5}}).error,
            "invalid args `limit` for command `search_semantic`: invalid type: floating point, "
            "expected u64");
  EXPECT_EQ(call("notes_scan_folders", {{"force", "yes"}}).error,
            "invalid args `force` for command `notes_scan_folders`: invalid type: string, expected "
            "a boolean");
  EXPECT_EQ(call("note_enhance", {{"text", "t"}}).error,
            "invalid args `kind` for command `note_enhance`: command note_enhance missing required "
            "key kind");
}

// Three of the five notes share a key. The quoted title keeps its trailing blank, so its key is
// "weekly plan " and it stands alone in its group, as "Other" does; groups of one are dropped.
TEST_F(NotesBrainTest, LocalDuplicatesGroupByLowercasedTitle) {
  touch(v / "a.md", "# Weekly Plan");
  touch(v / "b/c.md", "# weekly plan");
  touch(v / "d.md", "# Weekly Plan ");  // trimmed by the title step: same title
  touch(v / "e.md", "---\ntitle: \"Weekly Plan \"\n---\n");  // quotes keep the blank
  touch(v / "f.md", "# Other");
  ipc::Reply reply = call("find_duplicates", {{"root", v.string()}});
  ASSERT_TRUE(reply.ok) << reply.error;
  Json out = Json::parse(reply.value_json.view());
  EXPECT_EQ(out["unavailable"], true);
  ASSERT_EQ(out["clusters"].size(), 1u);
  const Json& cluster = out["clusters"][0];
  // The reason shows the lowercased key, while the notes in the cluster keep their titles as
  // written.
  EXPECT_EQ(cluster["reason"], "same title \"weekly plan\"");
  std::vector<std::string> titles, rels;
  for (const auto& note : cluster["notes"]) {
    titles.push_back(note["title"]);
    rels.push_back(note["rel"]);
    EXPECT_TRUE(note["size"].is_number_unsigned());
  }
  // Within a cluster the notes keep the order of the index, here by relative path.
  EXPECT_EQ(rels, (std::vector<std::string>{"a.md", "b/c.md", "d.md"}));
  EXPECT_EQ(titles, (std::vector<std::string>{"Weekly Plan", "weekly plan", "Weekly Plan"}));

  // Two of the three titles change, which leaves "Weekly Plan" with one note and so no cluster.
  touch(v / "b/c.md", "# Third");
  touch(v / "d.md", "# Fourth");
  // The duplicate finder does not force a rebuild, so the cache is emptied to have the rewritten
  // files read.
  clear_cache();
  EXPECT_EQ(call("find_duplicates", {{"root", v.string()}}).value_json,
            R"({"clusters":[],"unavailable":true})");
  // With the server down the local finder runs, and the index's refusal of this root becomes the
  // command's error instead of an empty result.
  EXPECT_EQ(call("find_duplicates", {{"root", "/etc"}}).error,
            "Path is outside your home folder and your memory locations.");
}

}  // namespace
}  // namespace norva::index

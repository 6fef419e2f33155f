/*
 * Runs the note commands through a real dispatcher and pins the replies they give while no brain
 * server answers. The fixture skips a test when a server is up, since the expected texts are the
 * offline ones. Commands that need the server reply with a fixed fallback, argument errors come
 * before any fallback, and duplicates are still grouped from the notes' titles alone. Replies are
 * mostly compared as whole JSON text, so key order and wording are part of what is checked.
 */
#include "index/notes_brain.h"

#include <gtest/gtest.h>

#include <future>

#include "fsx/test_env.h"
#include "index/index.h"
#include "ipc/dispatcher.h"
#include "tovak/call.h"

namespace norva::index {
namespace {

using fsx_testing::ScopedEnv;
using fsx_testing::touch;
using testing_support::TempHome;

// These tests run without a brain server: every command answers its fallback.
class NotesBrainTest : public ::testing::Test {
 protected:
  void SetUp() override {
    clear_cache();
    // Skipping in SetUp keeps the test body from running, while TearDown still clears the cache.
    if (tovak::is_up()) GTEST_SKIP() << "a brain server is running";
  }
  void TearDown() override { clear_cache(); }
  TempHome home;
  ScopedEnv no_norva_home{"NORVA_HOME", std::nullopt};
  // Built from `home`, so it must stay declared after it.
  fs::path v = home.path() / "vault";

  // Sends one command and blocks until its reply arrives, whichever thread delivers it. The
  // callback must run exactly once: without it `get` waits forever, and a second `set_value`
  // throws. Waiting here also keeps the promise, captured by reference, in scope until the value
  // is set.
  ipc::Reply call(const std::string& name, Json args) {
    ipc::Dispatcher dispatcher;
    std::promise<ipc::Reply> done;
    auto reply = done.get_future();
    EXPECT_TRUE(dispatcher.invoke(name, ipc::Payload::of(std::move(args)), "main",
                                  [&](ipc::Reply r) { done.set_value(std::move(r)); }));
    return reply.get();
  }
};

TEST_F(NotesBrainTest, FallbacksWhileTheServerIsDown) {
  EXPECT_EQ(
      call("search_semantic", {{"root", "/x"}, {"q", "y"}}).value_json,
      R"({"error":"The local AI brain is offline; semantic search needs Ollama + the Norva brain.",)"
      R"("results":[],"unavailable":true})");
  // A null root is accepted and gives the ordinary fallback, not an argument error.
  EXPECT_EQ(
      call("ask_notes", {{"question", "why?"}, {"root", nullptr}}).value_json,
      R"({"answer":"The local AI brain is offline. Turn it on (Ollama + the Norva brain) to ask )"
      R"(questions answered from your notes.","empty":true,"sources":[],"unavailable":true})");
  // The kind is echoed as given, even when it is an unlikely one.
  EXPECT_EQ(call("note_enhance", {{"text", "t"}, {"kind", "limerick"}}).value_json,
            R"({"available":false,"kind":"limerick"})");
  // `force` may be left out; only a value of the wrong type is refused, as the next test shows.
  EXPECT_EQ(call("notes_scan_folders", Json::object()).value_json,
            R"({"dismissed":[],"found":[],"fromCache":false})");
  EXPECT_EQ(call("notes_scan_dismiss", {{"path", "/p"}}).value_json, R"({"ok":false})");
}

// With the server down a body would answer its fallback, so getting an error proves the arguments
// were checked first.
TEST_F(NotesBrainTest, ArgumentsAreCheckedBeforeAnyBody) {
  EXPECT_EQ(call("search_semantic", {{"root", "/x"}, {"q", "y"}, {"limit", -1}}).error,
            "invalid args `limit` for command `search_semantic`: invalid value: negative integer, "
            "expected u64");
  // A fraction is the wrong type, whereas -1 above is an integer with a wrong value; the two
  // messages differ.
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

TEST_F(NotesBrainTest, LocalDuplicatesGroupByLowercasedTitle) {
  touch(v / "a.md", "# Weekly Plan");
  touch(v / "b/c.md", "# weekly plan");
  touch(v / "d.md", "# Weekly Plan ");  // trimmed by the title step: same title
  touch(v / "e.md", "---\ntitle: \"Weekly Plan \"\n---\n");  // quotes keep the blank
  touch(v / "f.md", "# Other");
  ipc::Reply reply = call("find_duplicates", {{"root", v.string()}});
  ASSERT_TRUE(reply.ok) << reply.error;
  Json out = Json::parse(reply.value_json);
  EXPECT_EQ(out["unavailable"], true);
  // Of five notes, a, b/c and d share a key. The blank kept in e.md makes its title a different
  // one, and f.md stands alone, so neither forms a cluster.
  ASSERT_EQ(out["clusters"].size(), 1u);
  const Json& cluster = out["clusters"][0];
  EXPECT_EQ(cluster["reason"], "same title \"weekly plan\"");
  std::vector<std::string> titles, rels;
  for (const auto& note : cluster["notes"]) {
    titles.push_back(note["title"]);
    rels.push_back(note["rel"]);
    EXPECT_TRUE(note["size"].is_number_unsigned());
  }
  EXPECT_EQ(rels, (std::vector<std::string>{"a.md", "b/c.md", "d.md"}));
  // Grouping ignores case, but each note keeps its title as written.
  EXPECT_EQ(titles, (std::vector<std::string>{"Weekly Plan", "weekly plan", "Weekly Plan"}));

  // Retitling two of the three leaves a.md alone under its title, so no cluster remains. The cache
  // is cleared so that the next call indexes the rewritten files.
  touch(v / "b/c.md", "# Third");
  touch(v / "d.md", "# Fourth");
  clear_cache();
  EXPECT_EQ(call("find_duplicates", {{"root", v.string()}}).value_json,
            R"({"clusters":[],"unavailable":true})");
  EXPECT_EQ(call("find_duplicates", {{"root", "/etc"}}).error,
            "Path is outside your home folder and your memory locations.");
}

}  // namespace
}  // namespace norva::index

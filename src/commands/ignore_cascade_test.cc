/*
 * Exercises ignoring and unignoring a path, the suggestions and the memory count, with a fake
 * server that is down, fails with a chosen text or answers with data. The tests look at three
 * effects besides the reply: the rules kept in the ignore store, whether the notes-index cache was
 * emptied, and the calls the server received. The dividing line is who decides: if the server
 * could not be reached, the rule is written here; if it answered, even with a refusal, the store
 * stays untouched. Each test works in a temporary home, so rules from one do not reach the next.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>

#include "brain/link.h"
#include "core/json.h"
#include "ignore/ignore.h"
#include "index/index.h"
#include "ipc/command.h"
#include "testing/commands.h"
#include "testing/temp_home.h"

namespace commands {
namespace {

namespace fs = std::filesystem;
using brain::FakeServerForTesting;
using norva::Json;
using testing_support::answering;
using testing_support::failing;
using testing_support::reply_value;
using testing_support::TempHome;
using testing_support::write_text;

// Builds the expected value of the whole ignore list. The suggested list defaults to empty because
// rules made by these commands are not marked as suggested.
Json lists(Json folders, Json files, Json ai = Json::array()) {
  return Json{{"aiSuggested", std::move(ai)},
              {"files", std::move(files)},
              {"folders", std::move(folders)},
              {"globs", Json::array()}};
}

// The order of the fields matters: vault and store are built from the path of home, and members
// are initialised in the order they are declared. A store file that does not exist shows that no
// rule was written, as the file appears with the first one.
class IgnoreCascadeTest : public ::testing::Test {
 protected:
  TempHome home;
  fs::path vault = home.path() / "vault";
  fs::path store = home.path() / ".norva" / "ignore.json";

  // The index cache belongs to the process and outlives a test, so it is emptied before each one.
  void SetUp() override {
    write_text(vault / "a.md", "# A\n");
    norva::index::clear_cache();
  }

  // Whether running `body` emptied the notes-index cache: a cached root is built again only
  // when the cache was emptied in between.
  bool empties_index_cache(const std::function<void()>& body) {
    // The first call makes sure the root is cached, so the count read next is steady. If it is 4
    // and still 4 after the second call, the cache survived the body; 5 means it was emptied and
    // the root built again.
    EXPECT_TRUE(norva::index::ensure_cache(vault.native(), false));
    std::uint64_t before = norva::index::builds_done();
    body();
    EXPECT_TRUE(norva::index::ensure_cache(vault.native(), false));
    return norva::index::builds_done() != before;
  }
};

TEST_F(IgnoreCascadeTest, CascadeWhileDownAddsTheRuleHere) {
  FakeServerForTesting down(false, nullptr);
  const std::string note = (vault / "a.md").native();
  Json reply;
  EXPECT_TRUE(empties_index_cache([&] {
    reply = reply_value("ignore_cascade", {{"path", note}});
  }));
  // No kind was given, so it defaults to "file" and the note lands in the files list. An ok of
  // true beside unavailable says that the rule was made here without the server; both removal
  // counts stay 0.
  EXPECT_EQ(reply, (Json{{"ignore", lists(Json::array(), Json::array({note}))},
                         {"indexRemoved", 0},
                         {"kind", "file"},
                         {"memoriesRemoved", 0},
                         {"ok", true},
                         {"path", note},
                         {"removedMemories", false},
                         {"unavailable", true}}));
  EXPECT_TRUE(down.calls.empty());

  // Any other kind, the empty one included, is a folder; removeMemories changes nothing here;
  // a path already listed stays listed once; the rule is never marked as suggested. A path is
  // kept as the server keeps it, normalised.
  const std::string x = (vault / "x").native();
  const std::string y = (vault / "y").native();
  Json folder =
      reply_value("ignore_cascade", {{"path", x}, {"kind", "folder"}, {"removeMemories", false}});
  // The path vault/sub/../y/ is stored as vault/y, losing the detour and the trailing slash. The
  // kind is echoed as the empty text it was, though the rule goes into the folders list.
  Json blank = reply_value(
      "ignore_cascade",
      {{"path", (vault / "sub" / ".." / "y/").native()}, {"kind", ""}, {"removeMemories", true}});
  EXPECT_EQ(blank["kind"], "");
  EXPECT_EQ(blank["path"], y);
  Json again = reply_value("ignore_cascade", {{"path", note}, {"kind", nullptr}});
  // This is the list after three calls: folders in the order they were added, and the note once
  // although it was sent twice.
  EXPECT_EQ(again["ignore"], lists(Json::array({x, y}), Json::array({note})));
  EXPECT_EQ(folder["removedMemories"], false);
  EXPECT_EQ(folder["memoriesRemoved"], 0);
  EXPECT_EQ(ignore::get_ignore(), again["ignore"]);
}

// What the server would refuse is refused here too while it is down, in its words, and no rule is
// written: a rule the server would never have made ("/" most of all) would stop its builds once
// it is back.
TEST_F(IgnoreCascadeTest, CascadeWhileDownRefusesWhatTheServerRefuses) {
  FakeServerForTesting down(false, nullptr);
  // The link lies in the home folder but leads out of it, so a check on the text of the path alone
  // would let out/x.md through.
  fs::create_directory_symlink(fs::temp_directory_path(), home.path() / "out");
  const std::string outside = "Path is outside your home folder and your memory locations.";
  // The second path needs its length of 4 given, as a plain C string would end at the NUL and
  // leave "/a". Going up twice from vault reaches the parent of the home folder, which is outside.
  const std::pair<std::string, std::string> cases[] = {
      {"", "Path required."},
      {std::string("/a\0b", 4), "Path is not a valid path."},
      {"rel/y", "Path must be an absolute path."},
      {"/", outside},
      {"/etc", outside},
      {(vault / ".." / "..").native(), outside},
      {(home.path() / "out" / "x.md").native(), outside},
  };
  for (const auto& [path, error] : cases) {
    SCOPED_TRACE(error);
    Json reply = reply_value("ignore_cascade", {{"path", path}, {"kind", "folder"}});
    // A refused path is echoed as it was sent, not normalised, and unavailable is set to show that
    // the refusal was made without the server.
    EXPECT_EQ(reply, (Json{{"error", error},
                           {"ignore", lists(Json::array(), Json::array())},
                           {"indexRemoved", 0},
                           {"kind", "folder"},
                           {"memoriesRemoved", 0},
                           {"ok", false},
                           {"path", path},
                           {"removedMemories", false},
                           {"unavailable", true}}));
  }
  EXPECT_FALSE(fs::exists(store)) << "no rule was written";
}

TEST_F(IgnoreCascadeTest, CascadeThatCannotReachTheServerStillAddsTheRuleAndSaysWhy) {
  const std::string b = (vault / "b").native();
  // The first text is recognised by how it begins, so the address after it may vary; the other two
  // must match in full.
  for (const std::string error :
       {"error sending request for url (http://127.0.0.1:9/ignore_cascade)",
        "connection closed before message completed", "tovak not running"}) {
    SCOPED_TRACE(error);
    // Takes out the rule of the round before; otherwise the second and third rounds would pass on
    // a rule that was already there.
    ignore::remove_ignore(b);
    FakeServerForTesting broken(true, failing(error));
    Json reply;
    EXPECT_TRUE(empties_index_cache([&] {
      reply = reply_value("ignore_cascade",
                          {{"path", b}, {"kind", "folder"}, {"removeMemories", false}});
    }));
    // The reply says ok false although the rule is in the list: the rule was added, but the rest
    // of the cascade did not run. There is no unavailable key, which marks a server known to be
    // down or a path refused here.
    EXPECT_EQ(reply, (Json{{"error", error},
                           {"ignore", lists(Json::array({b}), Json::array())},
                           {"indexRemoved", 0},
                           {"kind", "folder"},
                           {"memoriesRemoved", 0},
                           {"ok", false},
                           {"path", b},
                           {"removedMemories", false}}));
    // One call means that the failed request is not tried again.
    ASSERT_EQ(broken.calls.size(), 1u);
    EXPECT_EQ(broken.calls[0].op, "ignore_cascade");
    EXPECT_EQ(broken.calls[0].body,
              (Json{{"kind", "folder"}, {"path", b}, {"removeMemories", false}}));
    EXPECT_EQ(broken.calls[0].timeout_seconds, 60u);
  }
}

// The server's own refusal ("/" would stop every build) is its answer: no rule is written here,
// so the core and the server keep one view of what is ignored.
TEST_F(IgnoreCascadeTest, CascadeTheServerRefusesWritesNoRule) {
  // The last text counts as an answer too: something replied, even if it could not be read, so the
  // server may have acted and no rule is written here.
  for (const std::string error : {"That folder cannot be ignored: it holds everything.",
                                  "tovak error", "error decoding response body"}) {
    SCOPED_TRACE(error);
    FakeServerForTesting refusing(true, failing(error));
    Json reply = reply_value("ignore_cascade", {{"path", "/"}, {"kind", "folder"}});
    // The error is the server's and there is no unavailable key. Had the local path been taken,
    // "/" would have been refused with the core's own wording and that key set.
    EXPECT_EQ(reply, (Json{{"error", error},
                           {"ignore", lists(Json::array(), Json::array())},
                           {"indexRemoved", 0},
                           {"kind", "folder"},
                           {"memoriesRemoved", 0},
                           {"ok", false},
                           {"path", "/"},
                           {"removedMemories", false}}));
    EXPECT_EQ(refusing.calls.size(), 1u);
  }
  EXPECT_FALSE(fs::exists(store)) << "no rule was written";
}

TEST_F(IgnoreCascadeTest, CascadeThatSucceedsLeavesTheRulesToTheServer) {
  const Json data{{"ok", true}, {"memoriesRemoved", 3}};
  FakeServerForTesting up(true, answering(data));
  Json reply;
  EXPECT_TRUE(empties_index_cache([&] {
    // The path lies outside the temporary home and still goes through, because the local path
    // checks apply only when the rule would be made here.
    reply = reply_value("ignore_cascade", {{"path", "/v/a.md"}});
  }));
  EXPECT_EQ(reply, data);
  // With no arguments but the path, the kind goes out as "file" and removeMemories as true, so
  // memories are removed unless the caller says otherwise.
  EXPECT_EQ(up.calls[0].body,
            (Json{{"kind", "file"}, {"path", "/v/a.md"}, {"removeMemories", true}}));
  EXPECT_FALSE(fs::exists(store)) << "the core writes no rule of its own";
}

TEST_F(IgnoreCascadeTest, UnignoreSendsRootOnlyWhenGiven) {
  // An absent or null root leaves the key out of the body, while an empty root is still a value
  // and is sent as "".
  const std::pair<Json, Json> cases[] = {
      {Json{{"path", "/p"}}, Json{{"kind", "file"}, {"path", "/p"}}},
      {Json{{"path", "/p"}, {"root", nullptr}, {"kind", nullptr}},
       Json{{"kind", "file"}, {"path", "/p"}}},
      {Json{{"path", "/p"}, {"root", ""}, {"kind", "folder"}},
       Json{{"kind", "folder"}, {"path", "/p"}, {"root", ""}}},
  };
  for (const auto& [args, body] : cases) {
    const Json data{{"requeued", 2}};
    FakeServerForTesting up(true, answering(data));
    bool emptied =
        empties_index_cache([&] { EXPECT_EQ(reply_value("unignore_reprocess", args), data); });
    EXPECT_TRUE(emptied);
    ASSERT_EQ(up.calls.size(), 1u);
    EXPECT_EQ(up.calls[0].body, body) << args.dump();
    EXPECT_EQ(up.calls[0].timeout_seconds, 120u);
  }
}

TEST_F(IgnoreCascadeTest, UnignoreWhileDownOrFailingTakesThePathOutOfEveryList) {
  for (bool is_up : {false, true}) {
    // The path sits in two lists, once as a suggested folder and once as a file. The request below
    // names just the file kind, yet both entries must go, since removal here looks at the path and
    // not the kind; /q shows that other rules stay.
    ignore::add_ignore("/p", "folder", true);
    ignore::add_ignore("/p", "file", false);
    ignore::add_ignore("/q", "file", false);
    FakeServerForTesting server(is_up, failing("Connection refused"));
    Json reply;
    EXPECT_TRUE(empties_index_cache([&] {
      reply = reply_value("unignore_reprocess", {{"path", "/p"}, {"kind", "file"}, {"root", "/"}});
    }));
    EXPECT_EQ(reply, (Json{{"buildKicked", false},
                           {"ignore", lists(Json::array(), Json::array({"/q"}))},
                           {"kind", "file"},
                           {"ok", true},
                           {"path", "/p"},
                           {"reindexed", 0},
                           {"requeued", 0},
                           {"unavailable", true}}))
        << (is_up ? "failed call" : "server down");
    // A server that is down is not called at all; one that fails is called once before the rule is
    // removed here.
    EXPECT_EQ(server.calls.size(), is_up ? 1u : 0u);
  }
}

TEST_F(IgnoreCascadeTest, SuggestEmptiesTheCacheOnEveryPathAndChangesNoRule) {
  ignore::add_ignore("/kept", "folder", false);
  // Nothing in this fallback tells the caller that the server was missing: it is the current rules
  // with no suggestions, and the check below confirms there is no unavailable key.
  const Json offline{{"ignore", lists(Json::array({"/kept"}), Json::array())},
                     {"suggested", Json::array()}};
  const Json data{{"suggested", Json::array({Json{{"path", "/v/node_modules"}}})}};
  struct Case {
    bool up;
    FakeServerForTesting::Reply reply;
    Json expected;
  } cases[] = {
      {false, nullptr, offline}, {true, failing("boom"), offline}, {true, answering(data), data}};
  for (auto& c : cases) {
    FakeServerForTesting server(c.up, c.reply);
    Json reply;
    // The cache must be emptied even in the two fallback rounds, where the rules stay the same.
    EXPECT_TRUE(empties_index_cache([&] {
      reply = reply_value("ignore_suggest", {{"root", "/v"}});
    }));
    EXPECT_EQ(reply, c.expected);
    EXPECT_EQ(reply.contains("unavailable"), false);
    if (c.up) {
      EXPECT_EQ(server.calls[0].body, (Json{{"root", "/v"}}));
    }
  }
  EXPECT_EQ(ignore::get_ignore(), offline["ignore"]);
}

TEST_F(IgnoreCascadeTest, MemoryCountOnlyReads) {
  const Json offline{
      {"files", 0}, {"kind", "file"}, {"memories", 0}, {"path", "/p"}, {"unavailable", true}};
  for (bool is_up : {false, true}) {
    FakeServerForTesting server(is_up, failing("boom"));
    Json reply;
    // Counting changes no rule, so it must not cost the user a rebuild of the index.
    EXPECT_FALSE(empties_index_cache([&] {
      reply = reply_value("ignore_memory_count", {{"path", "/p"}});
    }));
    EXPECT_EQ(reply, offline);
  }
  FakeServerForTesting up(true, answering(Json{{"files", 2}, {"memories", 7}}));
  // The server's data is the whole reply; the kind and path seen in the fallback are not added to
  // it.
  EXPECT_EQ(reply_value("ignore_memory_count", {{"path", "/p"}, {"kind", "folder"}}),
            (Json{{"files", 2}, {"memories", 7}}));
  EXPECT_EQ(up.calls[0].body, (Json{{"kind", "folder"}, {"path", "/p"}}));
  // The command has its own timeout, shorter than the 60 seconds of the cascade and the 120 of the
  // unignore.
  EXPECT_EQ(up.calls[0].timeout_seconds, 20u);
  EXPECT_FALSE(fs::exists(store));
}

}  // namespace
}  // namespace commands

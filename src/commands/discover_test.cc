/*
 * Runs the discover commands against a discover.json in a temporary home and a fake brain server
 * that is up, down or failing. The tests compare the reply text, the calls the fake recorded and
 * the file left behind. Together they fix when the local store may be edited: only for a reaction
 * the server did not take, and never when the store holds another kind of value.
 */
#include "commands/discover.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "brain/link.h"
#include "core/store.h"
#include "ipc/command.h"
#include "testing/commands.h"
#include "testing/temp_home.h"

namespace commands {
namespace {

using brain::FakeServerForTesting;
using testing_support::parsed;
using testing_support::read_text;
using testing_support::reply_text;
using testing_support::TempHome;
using testing_support::write_text;

// The temporary home lasts for one test, so each starts without a store unless it writes one.
class DiscoverStore : public ::testing::Test {
 protected:
  std::filesystem::path store_path() { return home_.path() / ".norva" / "discover.json"; }
  // The contents of the copies set aside when a store could not be parsed, found by their file
  // name prefix.
  std::vector<std::string> kept_aside() {
    std::vector<std::string> out;
    for (const auto& e : std::filesystem::directory_iterator(home_.path() / ".norva")) {
      if (e.path().filename().string().starts_with("discover.json.corrupt-"))
        out.push_back(read_text(e.path()));
    }
    return out;
  }
  TempHome home_;
};

// A reaction the server cannot take removes the suggestion from the store: every suggestion whose
// `id` is the same text, the rest kept in order, and the file is written even when nothing went.
TEST_F(DiscoverStore, ReactionWithTheServerDownEditsTheStore) {
  // With the id "7", only the object whose `id` is the text "7" goes; the number 7, "7 " with its
  // space, the bare text and the object without an `id` all stay. A store without `suggestions`
  // gains the key as null, whereas a missing file starts with two empty arrays.
  struct Case {
    const char* before;  // nullptr: no file
    const char* id;
    const char* after;  // the store as written
    const char* state;  // the view answered
  } cases[] = {
      {nullptr, "a", R"({"niches":[],"suggestions":[]})",
       R"({"agentEnabled":true,"niches":[],"suggestions":[]})"},
      {R"({"niches":["x"],"suggestions":[{"id":"a","n":1},{"id":"b"},{"id":"a","n":2}],"k":0})",
       "a", R"({"k":0,"niches":["x"],"suggestions":[{"id":"b"}]})",
       R"({"agentEnabled":true,"niches":["x"],"suggestions":[{"id":"b"}]})"},
      {R"({"suggestions":[{"id":7},{"id":"7 "},"7",{"x":"7"},{"id":"7"}]})", "7",
       R"({"suggestions":[{"id":7},{"id":"7 "},"7",{"x":"7"}]})",
       R"({"agentEnabled":true,"niches":null,"suggestions":[{"id":7},{"id":"7 "},"7",{"x":"7"}]})"},
      {R"({"suggestions":[{"id":7}]})", "8", R"({"suggestions":[{"id":7}]})",
       R"({"agentEnabled":true,"niches":null,"suggestions":[{"id":7}]})"},
      {R"({"niches":[]})", "a", R"({"niches":[],"suggestions":null})",
       R"({"agentEnabled":true,"niches":[],"suggestions":null})"},
      {"null", "a", R"({"suggestions":null})",
       R"({"agentEnabled":true,"niches":null,"suggestions":null})"},
      {R"({"suggestions":{"id":"a"}})", "a", R"({"suggestions":{"id":"a"}})",
       R"({"agentEnabled":true,"niches":null,"suggestions":{"id":"a"}})"},
  };
  // A server that is down needs no handler, as no call may reach it; the check at the end of the
  // test confirms that none did.
  FakeServerForTesting down(false, nullptr);
  for (const auto& c : cases) {
    // Clears what the previous case wrote, so that a case without `before` really starts with no
    // file.
    std::filesystem::remove(store_path());
    if (c.before) write_text(store_path(), c.before);
    Json reply = parsed(reply_text("discover_react", {{"id", c.id}, {"stance", "agree"}}));
    EXPECT_EQ(reply, parsed(std::string(R"({"fact":null,"memorySaved":false,"needsBrain":true,)"
                                        R"("state":)") +
                            c.state + "}"))
        << c.before;
    // Compared as text, which also fixes the indentation of two spaces and the sorted keys of the
    // written file.
    EXPECT_EQ(read_text(store_path()), parsed(c.after).dump(2)) << c.before;
  }
  // None of these stores counts as unreadable, not even the one that holds null.
  EXPECT_TRUE(kept_aside().empty());
  EXPECT_TRUE(down.calls.empty());
}

// A store of another kind is not ours to replace: it stays byte for byte and the view reads as
// empty. One that cannot be read at all is kept beside the new one.
TEST_F(DiscoverStore, AStoreOfAnotherKindIsLeftAndAnUnreadableOneKept) {
  FakeServerForTesting down(false, nullptr);
  // Valid JSON of the wrong kind: an array, a text and a number. The reply is the usual one for a
  // server that is down, so the caller is not told that nothing was removed.
  for (const char* content : {"[1,2]", "\"text\"", "7"}) {
    write_text(store_path(), content);
    EXPECT_EQ(reply_text("discover_react", {{"id", "a"}, {"stance", "agree"}}),
              R"({"fact":null,"memorySaved":false,"needsBrain":true,)"
              R"("state":{"agentEnabled":true,"niches":null,"suggestions":null}})");
    EXPECT_EQ(read_text(store_path()), content);
  }
  // Cut off in the middle of the array, so it does not parse. The store then starts again from the
  // empty default, and the broken text survives in the copy set aside.
  write_text(store_path(), "{\"suggestions\": [");
  reply_text("discover_react", {{"id", "a"}, {"stance", "agree"}});
  EXPECT_EQ(read_text(store_path()), parsed(R"({"niches":[],"suggestions":[]})").dump(2));
  EXPECT_EQ(kept_aside(), std::vector<std::string>{"{\"suggestions\": ["});
}

// Each row gives the body expected at the server and the two values drawn from its data. A null
// elaboration is left out like an absent one, while an empty one is sent. The values are passed on
// unchecked, so a `memorySaved` of "yes" stays a text; data without the keys, or that is no object
// as in the last row, gives false and null.
TEST_F(DiscoverStore, ReactionTheServerTakes) {
  struct Case {
    Json args;
    const char* body;
    const char* data;
    const char* memory_saved;
    const char* fact;
  } cases[] = {
      {{{"id", "s1"}, {"stance", "agree"}},
       R"({"id":"s1","stance":"agree"})",
       R"({"fact":"I like tea.","memorySaved":true,"x":1})",
       "true",
       R"("I like tea.")"},
      {{{"id", "s1"}, {"stance", "Meh"}, {"elaboration", nullptr}},
       R"({"id":"s1","stance":"Meh"})",
       "{}",
       "false",
       "null"},
      {{{"id", "s1"}, {"stance", ""}, {"elaboration", ""}},
       R"({"elaboration":"","id":"s1","stance":""})",
       R"({"fact":{"t":1},"memorySaved":"yes"})",
       R"("yes")",
       R"({"t":1})"},
      {{{"id", "s1"}, {"stance", "agree"}, {"elaboration", " mostly "}},
       R"({"elaboration":" mostly ","id":"s1","stance":"agree"})",
       "[true]",
       "false",
       "null"},
  };
  write_text(store_path(), R"({"suggestions":[{"id":"s1"}]})");
  for (const auto& c : cases) {
    // The handler serves both calls of a reaction: discover_get supplies the view and the other
    // call gets the row's data. A new fake for each row starts with an empty list of calls.
    FakeServerForTesting server(true, [&](std::string_view op, const Json&) -> norva::Result<Json> {
      if (op == "discover_get") return parsed(R"({"suggestions":[],"niches":["live"]})");
      return parsed(c.data);
    });
    // `live`, `agentEnabled` and `summary` are not in the fake's answer: the view adds them, and
    // `live` marks one that came from the server.
    EXPECT_EQ(reply_text("discover_react", c.args),
              std::string(R"({"fact":)") + c.fact + R"(,"memorySaved":)" + c.memory_saved +
                  R"(,"state":{"agentEnabled":true,"live":true,"niches":["live"],)"
                  R"("suggestions":[],"summary":""}})");
    // Stops the test here when a call is missing, since the lines below index into the list.
    ASSERT_EQ(server.calls.size(), 2u);
    EXPECT_EQ(server.calls[0].op, "discover_react");
    EXPECT_EQ(server.calls[0].body.dump(), c.body);
    EXPECT_EQ(server.calls[0].timeout_seconds, 120u);
    EXPECT_EQ(server.calls[1].op, "discover_get");
  }
  // Nothing local is written while the server takes the reactions.
  EXPECT_EQ(read_text(store_path()), R"({"suggestions":[{"id":"s1"}]})");
}

// A failed reaction call is a server that cannot take it: the suggestion goes locally, and the
// view is asked of the server again.
TEST_F(DiscoverStore, ReactionCallFailingEditsTheStore) {
  write_text(store_path(), R"({"suggestions":[{"id":"s1"},{"id":"s2"}]})");
  // Only the reaction fails; discover_get still answers. The reply therefore says the brain is
  // needed and yet carries a live view, whose missing `niches` are filled in as an empty array.
  FakeServerForTesting server(true, [](std::string_view op, const Json&) -> norva::Result<Json> {
    if (op == "discover_react") return norva::error("error sending request: timed out");
    return parsed(R"({"suggestions":["live"]})");
  });
  EXPECT_EQ(reply_text("discover_react", {{"id", "s1"}, {"stance", "disagree"}}),
            R"({"fact":null,"memorySaved":false,"needsBrain":true,"state":{"agentEnabled":true,)"
            R"("live":true,"niches":[],"suggestions":["live"],"summary":""}})");
  // The file loses s1 although the view in the reply came from the server and not from this file.
  EXPECT_EQ(parsed(read_text(store_path())), parsed(R"({"suggestions":[{"id":"s2"}]})"));
}

// Covers a refresh that succeeds, one that fails and one with the server down. Each fake sits in
// its own scope, so it is gone before the next takes its place.
TEST_F(DiscoverStore, RefreshAnswersTheServersDataElseTheView) {
  write_text(store_path(), R"({"niches":["n"],"suggestions":[]})");
  {
    FakeServerForTesting server(true, [](std::string_view, const Json&) -> norva::Result<Json> {
      return parsed(R"({"ok":true,"niches":["a"]})");
    });
    // The server's data is the whole reply, without the view's added keys, and the root goes out
    // with its leading space intact.
    EXPECT_EQ(reply_text("discover_refresh", {{"root", " ~/Notes"}}),
              R"({"niches":["a"],"ok":true})");
    ASSERT_EQ(server.calls.size(), 1u);
    EXPECT_EQ(server.calls[0].body.dump(), R"({"force":true,"root":" ~/Notes"})");
    // A refresh is given longer than a reaction: 180 seconds against 120.
    EXPECT_EQ(server.calls[0].timeout_seconds, 180u);
  }
  // The view built from the file has no `live` key, which tells it apart from one the server
  // supplied.
  const char* stored = R"({"agentEnabled":true,"niches":["n"],"suggestions":[]})";
  {
    FakeServerForTesting server(true, [](std::string_view op, const Json&) -> norva::Result<Json> {
      if (op == "discover_refresh") return norva::error("boom");
      return parsed(R"({"niches":[]})");  // no `suggestions`: the stored view
    });
    EXPECT_EQ(reply_text("discover_refresh", {{"root", "/r"}}), stored);
    // The failed refresh and then the request for the view, whose answer is set aside for lack of
    // `suggestions`.
    EXPECT_EQ(server.calls.size(), 2u);
  }
  FakeServerForTesting down(false, nullptr);
  EXPECT_EQ(reply_text("discover_refresh", {{"root", "/r"}}), stored);
  EXPECT_EQ(reply_text("discover_state", Json::object()), stored);
  EXPECT_EQ(reply_text("discover_refresh", Json::object()),
            "rejected: invalid args `root` for command `discover_refresh`: command "
            "discover_refresh missing required key root");
  EXPECT_EQ(reply_text("discover_react", {{"id", 7}, {"stance", "agree"}}),
            "rejected: invalid args `id` for command `discover_react`: invalid type: integer, "
            "expected a string");
  // Holds for the rejected arguments too: they are refused before any call is made.
  EXPECT_TRUE(down.calls.empty());
}

}  // namespace
}  // namespace commands

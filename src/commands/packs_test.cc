/*
 * Runs the pack commands by name through reply_text and checks the exact reply, with a fake brain
 * server on one side and a packs.json in a temporary home on the other. A usable server answer is
 * reshaped for the interface. When there is none, listing, adding memories and answering a fork
 * fall back to the store, while installing a file and the shared setups report the failure. Where
 * the order of calls, their bodies or their timeouts matter, the tests read them from the fake's
 * `calls` list.
 */
#include "commands/packs.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "brain/link.h"
#include "brain/packs.h"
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

// A scripted server: each operation's data, or an error text for the ones named in `failing`.
FakeServerForTesting::Reply script(std::map<std::string, std::string, std::less<>> data) {
  // The map is captured by copy because the reply function outlives this call's parameter.
  return [data](std::string_view op, const Json&) -> norva::Result<Json> {
    auto it = data.find(op);
    // The end check comes first, so `it->second` is read only for a scripted operation. Six is the
    // length of "error:", so "error:timed out" fails with the text "timed out".
    if (it == data.end() || it->second.starts_with("error:"))
      return norva::error(it == data.end() ? "no script" : it->second.substr(6));
    return parsed(it->second);
  };
}

// GoogleTest builds a new fixture for each test, so every test starts with its own home and no
// store left by another.
class PackCommands : public ::testing::Test {
 protected:
  // Only names the path; a test that needs a store must write it first.
  std::filesystem::path store_path() { return home_.path() / ".norva" / "packs.json"; }
  TempHome home_;
};

// A key that is present wins even when it is null: `totalAvailable` 8 beats `memories` 12, a null
// one gives a null total, and only a missing one falls back to 12. `added` is 0 when the state has
// none but stays null when sent as null. Parts of the wrong type count as missing, and an id of 7
// passes through unconverted.
TEST(PackLibrary, EntriesReshapedFromTheServersRecords) {
  struct Case {
    const char* record;
    const char* entry;
  } cases[] = {
      {R"({"id":"p","name":"N","attribution":"A","description":"D","niches":["x"],
          "counts":{"totalAvailable":8,"memories":12,"files":1},"state":{"added":3},"forks":[]})",
       R"({"added":3,"by":"A","desc":"D","files":1,"id":"p","name":"N","niches":["x"],"total":8})"},
      {R"({"id":"p","counts":{"memories":12}})",
       R"({"added":0,"by":null,"desc":null,"files":null,"id":"p","name":null,"niches":null,
          "total":12})"},
      {R"({"counts":{"totalAvailable":null,"memories":12},"state":{"added":null}})",
       R"({"added":null,"by":null,"desc":null,"files":null,"id":null,"name":null,"niches":null,
          "total":null})"},
      {R"({"id":7,"counts":[1],"state":"s"})",
       R"({"added":0,"by":null,"desc":null,"files":null,"id":7,"name":null,"niches":null,
          "total":null})"},
      {"\"text\"",
       R"({"added":0,"by":null,"desc":null,"files":null,"id":null,"name":null,"niches":null,
          "total":null})"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(library_entry(parsed(c.record)), parsed(c.entry)) << c.record;
}

// A server answer counts only when it is an object whose `packs` is a list; otherwise the stored
// packs are listed as they are. `registries` is empty even when the server sends ["r"]. A missing
// `recommended` becomes an empty list, while a null one stays null.
TEST_F(PackCommands, ListFromTheServerElseFromTheStore) {
  write_text(store_path(), R"([{"id":"s1","fork":{"answered":"a"}},{"name":"no id"},3])");
  // From the store, `recommended` has one place per pack: "s1" for the first, and null for the
  // pack without an id and for the number 3.
  const char* stored = R"({"packs":[{"fork":{"answered":"a"},"id":"s1"},{"name":"no id"},3],)"
                       R"("recommended":["s1",null,null],"registries":[]})";
  struct Case {
    const char* data;  // nullptr: server down
    const char* answer;
  } cases[] = {
      {R"({"packs":[{"id":"p","counts":{"memories":2}}],"registries":["r"]})",
       R"({"packs":[{"added":0,"by":null,"desc":null,"files":null,"id":"p","name":null,)"
       R"("niches":null,"total":2}],"recommended":[],"registries":[]})"},
      {R"({"packs":[],"recommended":null})", R"({"packs":[],"recommended":null,"registries":[]})"},
      {R"({"packs":[],"recommended":["p"]})",
       R"({"packs":[],"recommended":["p"],"registries":[]})"},
      {R"({"packs":{"p":1}})", stored},
      {R"([1])", stored},
      {"error:timed out", stored},
      {nullptr, stored},
  };
  for (const auto& c : cases) {
    // A std::string cannot be built from a null pointer, so the down case puts an empty text in
    // the script.
    FakeServerForTesting server(c.data != nullptr, script({{"packs_list", c.data ? c.data : ""}}));
    // The replies are compared as text, so key order and spacing count as well as values.
    EXPECT_EQ(reply_text("list_packs", Json::object()), c.answer) << (c.data ? c.data : "down");
    if (c.data) {
      EXPECT_EQ(server.calls.at(0).timeout_seconds, 20u);
    }
  }
}

// A store that is missing or holds something other than a list is an empty Library; the file
// stays as it is.
TEST_F(PackCommands, AnEmptyOrForeignStore) {
  // A server that is down never runs its reply function, so none is given.
  FakeServerForTesting down(false, nullptr);
  const char* empty = R"({"packs":[],"recommended":[],"registries":[]})";
  EXPECT_EQ(reply_text("list_packs", Json::object()), empty);
  // Listing with no store must not create one.
  EXPECT_FALSE(std::filesystem::exists(store_path()));
  // An object, a null and text that does not parse: none is a list, so no pack can be found in
  // them.
  for (const char* content : {R"({"packs":[{"id":"p"}]})", "null", "{not json"}) {
    write_text(store_path(), content);
    EXPECT_EQ(reply_text("list_packs", Json::object()), empty);
    EXPECT_EQ(reply_text("get_pack", {{"id", "p"}}), "rejected: Unknown pack.");
    EXPECT_EQ(reply_text("pack_add_memories", {{"id", "p"}, {"memoryIds", Json::array()}}),
              "rejected: Unknown pack.");
    EXPECT_EQ(reply_text("answer_fork", {{"id", "p"}, {"which", "a"}}), "rejected: Unknown pack.");
    // The file is compared byte for byte for the two contents that are valid JSON.
    if (std::string_view(content) != "{not json") {
      EXPECT_EQ(read_text(store_path()), content);
    }
  }
}

// Covers a successful add, an answer without a pack, and the fallback to the stored pack.
TEST_F(PackCommands, AddingMemories) {
  write_text(store_path(), R"([{"id":"p","name":"Stored"}])");
  {
    FakeServerForTesting server(
        true, script({{"pack_add_memories",
                       R"({"added":2,"pack":{"id":"p","memories":[{"id":"m","fact":"F"}]}})"}}));
    Json reply = parsed(reply_text(
        "pack_add_memories", {{"id", "p"}, {"memoryIds", {"m", "m", ""}}, {"root", nullptr}}));
    // The server's count is passed on; it is not worked out from the ids sent.
    EXPECT_EQ(reply["added"], 2);
    // The server's `fact` becomes `text`, and the fields it left out are filled with null, or
    // false for `added`.
    EXPECT_EQ(reply["pack"]["memories"],
              parsed(R"([{"added":false,"entities":null,"fork":null,"id":"m","kind":null,
                          "text":"F"}])"));
    ASSERT_EQ(server.calls.size(), 1u);
    // Ids are not deduplicated or filtered: the repeated "m" and the empty one reach the server,
    // and a null root is sent as null.
    EXPECT_EQ(server.calls[0].body.dump(), R"({"id":"p","memoryIds":["m","m",""],"root":null})");
  }
  {
    // `added` present but no pack: the view of nothing.
    FakeServerForTesting server(true, script({{"pack_add_memories", R"({"added":"x"})"}}));
    // `added` is passed on whatever its type, here the text "x". The missing pack still gives
    // every field of the view, with zero counts and an empty memory list.
    EXPECT_EQ(reply_text("pack_add_memories",
                         {{"id", "p"}, {"memoryIds", Json::array()}, {"root", "/n"}}),
              R"({"added":"x","pack":{"added":0,"by":null,"desc":null,"file":{"installed":false,)"
              R"("name":""},"files":0,"fork":{"a":"","answered":null,"b":"","q":"","unlocks":0},)"
              R"("id":null,"memories":[],"name":null,"niches":null,"total":0}})");
    EXPECT_EQ(server.calls[0].body["root"], "/n");
  }
  // The fallback reply: nothing added, the stored pack unreshaped, and a flag saying the server
  // could not do it.
  const char* fallback = R"({"added":0,"pack":{"id":"p","name":"Stored"},"unavailable":true})";
  // An answer without `added` is treated like a refusal. The script's null pack then leaves only
  // the stored one to show.
  for (const char* data : {R"({"pack":{}})", "error:refused"}) {
    FakeServerForTesting server(
        true, script({{"pack_add_memories", data}, {"pack_get", R"({"pack":null})"}}));
    EXPECT_EQ(reply_text("pack_add_memories", {{"id", "p"}, {"memoryIds", {"m"}}}), fallback);
    // The failed add is followed by one request for the pack as it stands, before the store is
    // used.
    ASSERT_EQ(server.calls.size(), 2u);
    EXPECT_EQ(server.calls[1].op, "pack_get");
  }
  FakeServerForTesting down(false, nullptr);
  EXPECT_EQ(reply_text("pack_add_memories", {{"id", "p"}, {"memoryIds", {"m"}}}), fallback);
  // The fallback needs a stored pack with that id; the store holds only "p", so "q" is rejected.
  EXPECT_EQ(reply_text("pack_add_memories", {{"id", "q"}, {"memoryIds", {"m"}}}),
            "rejected: Unknown pack.");
  // Each id must be a string, and the message names the whole argument rather than the position in
  // the list.
  EXPECT_EQ(reply_text("pack_add_memories", {{"id", "p"}, {"memoryIds", {1}}}),
            "rejected: invalid args `memoryIds` for command `pack_add_memories`: invalid type: "
            "integer, expected a string");
}

// Installing has no local fallback. While the server is down the command rejects with a fixed
// sentence and makes no call; a failed call rejects with the server's own text; a success is
// passed on unchanged.
TEST(PackFiles, InstallIsTheServersOrRejected) {
  const Json args{{"id", "p"}, {"fileId", "f"}, {"folder", "/home/a/Playbooks"}};
  {
    FakeServerForTesting down(false, nullptr);
    EXPECT_EQ(reply_text("pack_install_file", args),
              "rejected: Playbook files cannot be installed right now. Try again in a moment.");
    EXPECT_TRUE(down.calls.empty());
  }
  {
    FakeServerForTesting server(true, script({{"pack_install_file", "error:Outside home."}}));
    EXPECT_EQ(reply_text("pack_install_file", args), "rejected: Outside home.");
    EXPECT_EQ(server.calls.at(0).body.dump(),
              R"({"fileId":"f","folder":"/home/a/Playbooks","id":"p"})");
  }
  FakeServerForTesting server(true, script({{"pack_install_file", R"({"ok":true,"path":"/x"})"}}));
  EXPECT_EQ(reply_text("pack_install_file", args), R"({"ok":true,"path":"/x"})");
}

// These commands answer a failure as a value with `ok` false instead of rejecting.
TEST(SharedSetups, AskTheServerWithoutAnUpCheck) {
  {
    FakeServerForTesting down(false, nullptr);
    EXPECT_EQ(reply_text("pack_by_code", {{"code", "ABC"}}),
              R"({"error":"tovak not running","ok":false})");
    EXPECT_EQ(reply_text("marketplace_list", Json::object()),
              R"({"error":"tovak not running","ok":false})");
    // Both calls were attempted although the server was down, which shows that no up check came
    // first.
    ASSERT_EQ(down.calls.size(), 2u);
    EXPECT_EQ(down.calls[0].body.dump(), R"({"code":"ABC"})");
  }
  FakeServerForTesting server(true, script({{"pack_by_code", "null"},
                                            {"marketplace_list", "error:Shared setups need it."}}));
  // A null answer is a success and is passed on as null, not turned into an error.
  EXPECT_EQ(reply_text("pack_by_code", {{"code", ""}}), "null");
  EXPECT_EQ(reply_text("marketplace_list", Json::object()),
            R"({"error":"Shared setups need it.","ok":false})");
}

// The server's pack with a fork: the answer goes to the server as the fork's and option's ids.
TEST_F(PackCommands, ForkAnsweredByTheServer) {
  // Option ids are taken by position: "a" means the first and "b" the second. The second id is the
  // number 2, which is not text, so answering "b" sends an empty `optionId`.
  const char* pack =
      R"({"pack":{"id":"p","forks":[{"id":"f1","question":"Q","chosen":"o2",
          "options":[{"id":"o1","label":"A"},{"id":2,"label":"B"}]}]}})";
  // Only the exact letters choose an option: "A" and the empty text also send an empty id.
  struct Case {
    const char* which;
    const char* option;
  } cases[] = {{"a", R"("o1")"}, {"b", R"("")"}, {"A", R"("")"}, {"", R"("")"}};
  for (const auto& c : cases) {
    // The answering call fails on purpose; its error must neither reach the reply nor cause a
    // local record.
    FakeServerForTesting server(
        true, script({{"pack_get", pack}, {"pack_answer_fork", "error:ignored"}}));
    Json reply = parsed(reply_text("answer_fork", {{"id", "p"}, {"which", c.which}}));
    EXPECT_EQ(reply["pack"]["fork"]["q"], "Q");
    // Three calls: fetch the pack to learn the fork's ids, send the answer, then fetch again for
    // the reply.
    ASSERT_EQ(server.calls.size(), 3u);
    EXPECT_EQ(server.calls[1].op, "pack_answer_fork");
    EXPECT_EQ(server.calls[1].body.dump(), std::string(R"({"forkId":"f1","id":"p","optionId":)") +
                                               c.option + R"(,"remember":true})");
    EXPECT_EQ(server.calls[1].timeout_seconds, 20u);
    EXPECT_EQ(server.calls[2].op, "pack_get");
  }
  EXPECT_FALSE(std::filesystem::exists(store_path()));
}

// No fork the server can take the answer for: it is recorded in the store.
TEST_F(PackCommands, ForkAnsweredLocally) {
  // Three packs besides the first test how the record is matched and merged: "p" appears four
  // times with different kinds of fork, and "q" must stay untouched.
  const char* store = R"([
    {"id":"p","name":"First","fork":{"memA":"A1","memB":"B1"}},
    {"id":"q","fork":{"memA":"other"}},
    {"id":"p","fork":null},
    {"id":"p","fork":"not an object"},
    {"id":"p","fork":{"answered":"b","memA":7}}
  ])";
  // Each row lacks something the server call needs: a reachable server, a pack object, a list of
  // forks, a non-empty text id, or a list with enough options.
  struct Case {
    const char* pack_get;  // nullptr: server down
    const char* which;
  } cases[] = {
      {nullptr, "a"},
      {"error:timed out", "a"},
      {R"({"pack":"p"})", "a"},
      {R"({"pack":{"forks":[]}})", "a"},
      {R"({"pack":{"forks":{"id":"f"}}})", "a"},
      {R"({"pack":{"forks":[{"id":7,"options":[{"id":"o1"},{"id":"o2"}]}]}})", "a"},
      {R"({"pack":{"forks":[{"id":"","options":[{"id":"o1"},{"id":"o2"}]}]}})", "a"},
      {R"({"pack":{"forks":[{"id":"f","options":[{"id":"o1"}]}]}})", "b"},
      {R"({"pack":{"forks":[{"id":"f","options":{"a":1}}]}})", "a"},
  };
  for (const auto& c : cases) {
    // Written again for each case, since the command changes the file.
    write_text(store_path(), store);
    FakeServerForTesting server(c.pack_get != nullptr,
                                script({{"pack_get", c.pack_get ? c.pack_get : ""}}));
    Json reply = parsed(reply_text("answer_fork", {{"id", "p"}, {"which", c.which}}));
    // Nothing but fetches may be made; sending an answer would fail here.
    for (const auto& call : server.calls) EXPECT_EQ(call.op, "pack_get");
    Json written = parsed(read_text(store_path()));
    // Every "p" is updated, not just the first. A null fork becomes an object, an existing object
    // keeps `memA` and `memB`, and a fork that is plain text stays as it is.
    Json expected = parsed(store);
    expected[0]["fork"]["answered"] = c.which;
    expected[2]["fork"] = {{"answered", c.which}};
    expected[4]["fork"]["answered"] = c.which;
    EXPECT_EQ(written, expected) << (c.pack_get ? c.pack_get : "down");
    // The answer is the pack as the server shows it when it has one, else the first stored.
    Json server_pack = c.pack_get ? norva::parse_json(c.pack_get).value_or(Json()) : Json();
    // The object check must come first, because indexing a JSON text by key throws. A scripted
    // error does not parse and so counts as no pack.
    bool viewed = server_pack.is_object() && server_pack["pack"].is_object();
    EXPECT_EQ(
        reply,
        Json({{"pack", viewed ? brain::tovak_getpack_to_ui(server_pack["pack"]) : expected[0]}}));
  }
}

// Rejected both with no store and with a store that lacks the id.
TEST_F(PackCommands, ForkOfAnUnknownPack) {
  FakeServerForTesting down(false, nullptr);
  EXPECT_EQ(reply_text("answer_fork", {{"id", "p"}, {"which", "a"}}), "rejected: Unknown pack.");
  // A missing store is left behind as an empty list even though the command was rejected.
  EXPECT_EQ(read_text(store_path()), "[]");
  write_text(store_path(), R"([{"id":"q"}])");
  EXPECT_EQ(reply_text("answer_fork", {{"id", "p"}, {"which", "b"}}), "rejected: Unknown pack.");
  EXPECT_EQ(parsed(read_text(store_path())), parsed(R"([{"id":"q"}])"));
  EXPECT_EQ(reply_text("answer_fork", {{"id", "p"}}),
            "rejected: invalid args `which` for command `answer_fork`: command answer_fork "
            "missing required key which");
}

}  // namespace
}  // namespace commands

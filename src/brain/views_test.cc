/*
 * Tests the status, model, profile, discover, inbox and pack views against a fake brain server,
 * with temporary homes where a store file is read. A test scripts one reply, calls the view and
 * compares the result, often as dumped text, which fixes the exact keys and value types. The fake
 * also records its calls, so operation names, bodies and timeouts can be checked. Fakes nest: one
 * created inside a test takes over from the `down` fake until it is destroyed.
 */
#include "brain/views.h"

#include <gtest/gtest.h>

#include "brain/inbox.h"
#include "brain/link.h"
#include "brain/packs.h"
#include "core/store.h"
#include "testing/temp_home.h"

namespace brain {
namespace {

using testing_support::TempHome;

// Every test starts with the brain server down; a `Serve` stands in for it while it lives.

// A brain server that answers every operation with `data`, or fails with `error` when it is set.
struct Serve {
  // The handler captures `this` and reads `reply` at each call, so a test can assign a new reply
  // while the server lives. A copied or moved Serve would leave the handler pointing at the old
  // object.
  explicit Serve(Json data)
      : server(true,
               [this](std::string_view, const Json&) -> norva::Result<Json> { return reply; }) {
    reply = std::move(data);
  }
  // Delegates with a placeholder reply and then swaps in the error, so the handler is set up in
  // one place.
  explicit Serve(norva::Error error) : Serve(Json()) { reply = std::move(error); }
  // Declared before `server`, so it is built first and destroyed last; the handler then has no
  // moment without a reply to read.
  norva::Result<Json> reply = Json();
  FakeServerForTesting server;
};

TEST(BrainStatus, OfflineViewIsExact) {
  // No handler is needed: with the server down, brain_status returns before it makes a call.
  FakeServerForTesting down(false, nullptr);
  EXPECT_EQ(
      brain_status().dump(),
      R"({"memoryCount":0,"ollamaUrl":"http://127.0.0.1:11434","state":"off","tovak":false,"unavailable":true})");
  // "busy" is an answer from the server itself, so the view carries no `error`. The count of one
  // call also shows that a failed status call is not repeated.
  Serve busy{norva::error("busy")};
  EXPECT_EQ(brain_status(), offline_brain_status());
  ASSERT_EQ(busy.server.calls.size(), 1u);
  EXPECT_EQ(busy.server.calls[0].op, "status");
}

// A server that runs but cannot be called is off like one that is down, and the view says why:
// the library that carries the calls, a request that could not be sent, an answer not read. What
// the server itself answers is not the link's failure.
TEST(BrainStatus, AServerThatCannotBeCalledSaysWhy) {
  struct Case {
    const char* error;
    const char* shown;  // nullptr: the offline view as it is
  } cases[] = {
      {"libcurl.so.4 could not be loaded: libcurl.so.4: cannot open shared object file: No such "
       "file or directory",
       "Norva cannot call the brain server: libcurl.so.4 could not be loaded: libcurl.so.4: cannot "
       "open shared object file: No such file or directory"},
      {"libcurl.so.4 could not be loaded: it has no curl_easy_init",
       "Norva cannot call the brain server: libcurl.so.4 could not be loaded: it has no "
       "curl_easy_init"},
      {"error sending request for url (http://127.0.0.1:5/status)",
       "Norva cannot call the brain server: error sending request for url "
       "(http://127.0.0.1:5/status)"},
      {"error decoding response body",
       "Norva cannot call the brain server: error decoding response body"},
      {"busy", nullptr},
      {"tovak error", nullptr},
  };
  for (const auto& c : cases) {
    Serve failing{norva::error(c.error)};
    Json view = brain_status();
    Json expected = offline_brain_status();
    if (c.shown) expected["error"] = c.shown;
    EXPECT_EQ(view, expected) << c.error;
    // The kept failure must follow the latest call. The last two cases come after real link
    // failures, so they also show that a server's own error clears what was kept.
    EXPECT_EQ(last_link_failure().has_value(), c.shown != nullptr) << c.error;
  }
  // A call that goes through clears it.
  Serve fine{Json::object()};
  EXPECT_EQ(brain_status()["tovak"], true);
  EXPECT_FALSE(last_link_failure().has_value());
}

TEST(BrainStatus, TheStatusCallsBodyAndTimeout) {
  // The timeout and body are recorded even though the call fails. A request without arguments is
  // sent as an empty object, not as null.
  Serve timeout{norva::error("error sending request for url (http://127.0.0.1:5/status)")};
  brain_status();
  ASSERT_EQ(timeout.server.calls.size(), 1u);
  EXPECT_EQ(timeout.server.calls[0].op, "status");
  EXPECT_EQ(timeout.server.calls[0].body, Json::object());
  EXPECT_EQ(timeout.server.calls[0].timeout_seconds, 20);
}

TEST(BrainStatus, FromTheServersData) {
  // In cloud mode `ready` must be true itself: 1 reads as off, yet it is still copied inside
  // `cloud`. "Cloud" and 5 select the local form. There a null chat model keeps the state off
  // though Ollama runs, and "yes" does not count as running. Counts of 12.0 and -3 become 0, and
  // an array in place of an object gives the local form with its defaults.
  struct Case {
    const char* data;
    const char* view;
  } cases[] = {
      {R"({"aiMode":"cloud","cloud":{"ready":true,"cloudModel":"m1"},"memory":{"active":3},"ollama":{"running":true}})",
       R"({"aiMode":"cloud","cloud":{"cloudModel":"m1","ready":true},"cloudModel":"m1","memoryCount":3,"state":"ready","tovak":true})"},
      {R"({"aiMode":"cloud","cloud":{"ready":1}})",
       R"({"aiMode":"cloud","cloud":{"ready":1},"cloudModel":null,"memoryCount":0,"state":"off","tovak":true})"},
      {R"({"aiMode":"cloud"})",
       R"({"aiMode":"cloud","cloud":null,"cloudModel":null,"memoryCount":0,"state":"off","tovak":true})"},
      {R"({"ollama":{"running":true,"chatModel":"llama","embedModel":{"n":1}},"memory":{"active":12}})",
       R"({"aiMode":"local","chatModel":"llama","embedModel":{"n":1},"memoryCount":12,"ollamaRunning":true,"ollamaUrl":"http://127.0.0.1:11434","state":"ready","tovak":true})"},
      {R"({"aiMode":"Cloud","ollama":{"running":true,"chatModel":null},"memory":{"active":12.0}})",
       R"({"aiMode":"local","chatModel":null,"embedModel":null,"memoryCount":0,"ollamaRunning":true,"ollamaUrl":"http://127.0.0.1:11434","state":"off","tovak":true})"},
      {R"({"aiMode":5,"ollama":{"running":"yes","chatModel":"x"},"memory":{"active":-3}})",
       R"({"aiMode":"local","chatModel":"x","embedModel":null,"memoryCount":0,"ollamaRunning":false,"ollamaUrl":"http://127.0.0.1:11434","state":"off","tovak":true})"},
      {R"([1,2])",
       R"({"aiMode":"local","chatModel":null,"embedModel":null,"memoryCount":0,"ollamaRunning":false,"ollamaUrl":"http://127.0.0.1:11434","state":"off","tovak":true})"},
  };
  for (const auto& c : cases) {
    Serve serve{Json::parse(c.data)};
    // Goes through brain_status, so the call and the conversion are tested together.
    EXPECT_EQ(brain_status().dump(), c.view) << c.data;
  }
}

TEST(LocalModelsAndProfile, FixedViewsOrTheServersData) {
  FakeServerForTesting down(false, nullptr);
  // The comparison is on dumped text, whose keys are sorted, so the order in which the view was
  // written does not matter.
  EXPECT_EQ(
      local_models_status().dump(),
      R"({"effective":{"chatModel":null,"chatProvider":"ollama","embedModel":null},)"
      R"("lmstudio":{"host":"http://127.0.0.1:1234","install":{"installed":null},"models":[],"running":false},)"
      R"("ollama":{"configured":null,"host":"http://127.0.0.1:11434","install":{"installed":null},"models":[],"running":false},)"
      R"("settings":{"chatModel":null,"chatProvider":"auto","embedModel":null,"lmstudioHost":"http://127.0.0.1:1234"},)"
      R"("unavailable":true})");
  EXPECT_EQ(
      user_profile_get().dump(),
      R"({"employers":[],"headline":"","name":"","ownCompanies":[],"ownProducts":[],"source":"","summary":"","updatedAt":0,"usesTools":[]})");
  {
    // A bare string stands in for the data to show that both views pass on any JSON value
    // unchecked.
    Serve serve{Json("anything")};
    EXPECT_EQ(local_models_status(), "anything");
    // The model status has a shorter timeout, 15 seconds, than the 20 of the profile call below.
    EXPECT_EQ(serve.server.calls[0].timeout_seconds, 15);
    EXPECT_EQ(user_profile_get(), "anything");
    EXPECT_EQ(serve.server.calls[1].op, "user_profile_get");
    EXPECT_EQ(serve.server.calls[1].timeout_seconds, 20);
  }
  // A failed call must give the same views as a server that is down.
  Serve failing{norva::error("tovak error")};
  EXPECT_EQ(local_models_status(), offline_local_models());
  EXPECT_EQ(user_profile_get(), empty_user_profile());
}

TEST(Discover, LiveOrCached) {
  FakeServerForTesting down(false, nullptr);
  // discover.json is read from this temporary home, which starts without one, so the first
  // expectation shows the built-in empty arrays.
  TempHome home;
  EXPECT_EQ(discover_state().dump(), R"({"agentEnabled":true,"niches":[],"suggestions":[]})");
  // A cache without `suggestions` shows null rather than an empty array, and the foreign key
  // `other` is dropped.
  norva::write_json("discover.json", Json::parse(R"({"niches":["ai"],"other":1})"));
  EXPECT_EQ(discover_state().dump(), R"({"agentEnabled":true,"niches":["ai"],"suggestions":null})");
  // An array has no members to look up, so both fields become null.
  norva::write_json("discover.json", Json::array());
  EXPECT_EQ(discover_state().dump(), R"({"agentEnabled":true,"niches":null,"suggestions":null})");
  {
    // The key is present though its value is null, and that is enough for the live view; missing
    // `niches` and `summary` get their empty forms.
    Serve live{Json::parse(R"({"suggestions":null})")};
    EXPECT_EQ(discover_state().dump(),
              R"({"agentEnabled":true,"live":true,"niches":[],"suggestions":null,"summary":""})");
    // The same server now gives a fuller reply. Its extra key `more` does not reach the view,
    // which is built from named fields.
    live.reply =
        Json::parse(R"({"suggestions":[{"id":"s"}],"niches":["x"],"summary":"S","more":1})");
    EXPECT_EQ(
        discover_state().dump(),
        R"({"agentEnabled":true,"live":true,"niches":["x"],"suggestions":[{"id":"s"}],"summary":"S"})");
    // Without `suggestions` the reply is refused, and the answer comes from the cache, by now the
    // array written above; hence the nulls and no `live`.
    live.reply = Json::parse(R"({"niches":["x"]})");
    EXPECT_EQ(discover_state().dump(), R"({"agentEnabled":true,"niches":null,"suggestions":null})");
    EXPECT_EQ(live.server.calls[0].op, "discover_get");
  }
  EXPECT_EQ(norva::read_json("discover.json", Json()), Json::array());  // never written here
}

TEST(Inbox, MergedIntoOneShape) {
  FakeServerForTesting down(false, nullptr);
  // With the server down the inbox still has its full shape, with zero counts and empty lists.
  EXPECT_EQ(
      inbox_list().dump(),
      R"({"approvals":[],"counts":{"approvals":0,"questions":0,"total":0},"items":[],"questions":[]})");
  // The counts are worked out from the lists, not copied: a claimed 9 with two approvals becomes
  // 2, and the foreign count `old` is gone. A reply without `counts` is refused whole, even if it
  // has items, but a null `counts` is accepted. In an accepted reply a list of the wrong type
  // becomes empty, a missing `items` is not added, and an unknown key such as `x` passes through.
  struct Case {
    const char* data;
    const char* reply;
  } cases[] = {
      {R"({"counts":{"approvals":9,"total":9,"old":1},"approvals":[1,2],"items":[1,2,3]})",
       R"({"approvals":[1,2],"counts":{"approvals":2,"questions":0,"total":2},"items":[1,2,3],"questions":[]})"},
      {R"({"items":[1],"approvals":[1]})",
       R"({"approvals":[],"counts":{"approvals":0,"questions":0,"total":0},"items":[],"questions":[]})"},
      {R"({"counts":null,"questions":"text","approvals":[{"a":1}],"x":true})",
       R"({"approvals":[{"a":1}],"counts":{"approvals":1,"questions":0,"total":1},"questions":[],"x":true})"},
      {R"([1])",
       R"({"approvals":[],"counts":{"approvals":0,"questions":0,"total":0},"items":[],"questions":[]})"},
  };
  for (const auto& c : cases) {
    Serve serve{Json::parse(c.data)};
    EXPECT_EQ(inbox_list().dump(), c.reply) << c.data;
    // The operation is checked for refused replies too, which shows that their empty inbox came
    // after a real call.
    EXPECT_EQ(serve.server.calls[0].op, "inbox_list");
  }
  Serve failing{norva::error("tovak error")};
  EXPECT_EQ(inbox_list(), empty_inbox());
}

TEST(Packs, ViewOfAServerRecord) {
  // In the second case memory 1 is locked, so it is missing from the list, `total` and `added`,
  // but still counts towards `unlocks`, which is 2. Its fork has one option, so b falls back to
  // "Option B" with a null id. The third case chooses the second option and gives "b", while the
  // first option's missing label stays null. In the last case the fork exists but its options are
  // a string, so both labels fall back.
  struct Case {
    const char* record;
    const char* view;
  } cases[] = {
      {R"({})",
       R"({"added":0,"by":null,"desc":null,"file":{"installed":false,"name":""},"files":0,)"
       R"("fork":{"a":"","answered":null,"b":"","q":"","unlocks":0},"id":null,"memories":[],"name":null,"niches":null,"total":0})"},
      {R"({"id":"p","name":"N","attribution":"A","description":"D","niches":["n"],
           "forks":[{"id":"f","question":"Q?","options":[{"id":"o1","label":"Yes"}],"chosen":"o1"},{"id":"second"}],
           "memories":[{"id":1,"kind":"fact","fact":"F1","added":true,"locked":true,"fork":"f"},
                       {"id":2,"fact":"F2","fork":"f","file":"x.md"},
                       {"id":3,"added":null,"entities":["e"]}],
           "files":[{"id":"g","title":"Guide"},{"id":"h"}]})",
       R"({"added":0,"by":"A","desc":"D","file":{"id":"g","installed":false,"name":"Guide","where":null},"files":2,)"
       R"("fork":{"a":"Yes","aid":"o1","answered":"a","b":"Option B","bid":null,"fid":"f","q":"Q?","unlocks":2},)"
       R"("id":"p","memories":[{"added":false,"entities":null,"fork":"f","id":2,"kind":null,"text":"F2"},)"
       R"({"added":null,"entities":["e"],"fork":null,"id":3,"kind":null,"text":null}],"name":"N","niches":["n"],"total":2})"},
      {R"({"forks":[{"options":[{"id":"a1"},{"id":"b1","label":"B"}],"chosen":"b1"}],
           "memories":[{"added":true},{"added":true,"locked":false}],"files":[{"installedPath":"/n.md"}]})",
       R"({"added":2,"by":null,"desc":null,"file":{"id":null,"installed":true,"name":null,"where":"/n.md"},"files":1,)"
       R"("fork":{"a":null,"aid":"a1","answered":"b","b":"B","bid":"b1","fid":null,"q":null,"unlocks":0},)"
       R"("id":null,"memories":[{"added":true,"entities":null,"fork":null,"id":null,"kind":null,"text":null},)"
       R"({"added":true,"entities":null,"fork":null,"id":null,"kind":null,"text":null}],"name":null,"niches":null,"total":2})"},
      // A memory's text is its `text`; a record from an older server keeps it as `fact`.
      {R"({"memories":[{"id":"m","text":"Now","fact":"Before","file":"x.md"},{"id":"n","fact":"Old"},
                       {"id":"o","text":null,"fact":"Dropped"}]})",
       R"({"added":0,"by":null,"desc":null,"file":{"installed":false,"name":""},"files":0,)"
       R"("fork":{"a":"","answered":null,"b":"","q":"","unlocks":0},"id":null,)"
       R"("memories":[{"added":false,"entities":null,"fork":null,"id":"m","kind":null,"text":"Now"},)"
       R"({"added":false,"entities":null,"fork":null,"id":"n","kind":null,"text":"Old"},)"
       R"({"added":false,"entities":null,"fork":null,"id":"o","kind":null,"text":null}],)"
       R"("name":null,"niches":null,"total":3})"},
      {R"({"forks":[{"options":"x","chosen":5}],"files":"x","memories":"x"})",
       R"({"added":0,"by":null,"desc":null,"file":{"installed":false,"name":""},"files":0,)"
       R"("fork":{"a":"Option A","aid":null,"answered":null,"b":"Option B","bid":null,"fid":null,"q":null,"unlocks":0},)"
       R"("id":null,"memories":[],"name":null,"niches":null,"total":0})"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(tovak_getpack_to_ui(Json::parse(c.record)).dump(), c.view) << c.record;
  // A value that is no object gives the same view as an empty record, not an error.
  EXPECT_EQ(tovak_getpack_to_ui(Json("not an object")), tovak_getpack_to_ui(Json::object()));
}

TEST(Packs, LookupFromTheServerOrTheStore) {
  FakeServerForTesting down(false, nullptr);
  TempHome home;
  // No server and no packs.json: the lookup ends in the error, not in an empty pack.
  auto unknown = get_pack("p1");
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error(), "Unknown pack.");
  // The numeric id comes first to show that the search passes over it. Two records share "p1", and
  // the first one is expected.
  norva::write_json(
      "packs.json",
      Json::parse(
          R"([{"id":5},{"id":"p1","name":"first","fork":{"answered":"a"}},{"id":"p1","name":"second"}])"));
  auto stored = get_pack("p1");
  ASSERT_TRUE(stored);
  // A stored record comes back as it is, with its own `fork` and none of the keys the conversion
  // would add.
  EXPECT_EQ(stored->dump(), R"({"pack":{"fork":{"answered":"a"},"id":"p1","name":"first"}})");
  // Ids are compared exactly: case matters, and the text "5" does not find the number 5.
  EXPECT_FALSE(get_pack("P1"));
  EXPECT_FALSE(get_pack("5"));
  // An object is not searched, even when it looks like the wanted record itself.
  norva::write_json("packs.json", Json::parse(R"({"id":"p1"})"));
  EXPECT_EQ(get_pack("p1").error(), "Unknown pack.");

  Serve serve{Json::parse(R"({"pack":{"id":"live","name":"L"}})")};
  auto live = get_pack("live");
  ASSERT_TRUE(live);
  // The server's record goes through the conversion, unlike the stored one above.
  EXPECT_EQ((*live)["pack"], tovak_getpack_to_ui(Json::parse(R"({"id":"live","name":"L"})")));
  // The extra parentheses are needed because the preprocessor would split the macro's arguments at
  // the comma inside the braces.
  EXPECT_EQ(serve.server.calls[0].body, (Json{{"id", "live"}}));
  EXPECT_EQ(serve.server.calls[0].timeout_seconds, 20);
  // An unusable `pack` sends the lookup to packs.json, which still holds the object written above,
  // so nothing is found.
  serve.reply = Json::parse(R"({"pack":"not an object"})");
  EXPECT_EQ(get_pack("p1").error(), "Unknown pack.");
}

TEST(Packs, RememberSavesNothing) {
  // The answer is the same with and without items: `saved` stays 0, so a caller can tell that
  // nothing was kept.
  EXPECT_EQ(remember({}).dump(), R"({"saved":0,"unavailable":true})");
  EXPECT_EQ(remember({Json{{"text", "x"}}, Json(1)}).dump(), R"({"saved":0,"unavailable":true})");
}

}  // namespace
}  // namespace brain

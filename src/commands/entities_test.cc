/*
 * Runs the entity read and build commands against a scripted brain server and compares replies,
 * sent bodies and timeouts as exact text. One table, kForwards, feeds two tests: with the server
 * down it checks the offline reply, with a failing server it checks the request as well. Further
 * tests cover which server data is passed through, which arguments are rejected, and whether
 * blocked extractions hold up other commands. A fake server must be alive while a command runs,
 * since it is what receives and records the call.
 */
#include "commands/entities.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <vector>

#include "commands/entities_testing.h"
#include "core/blocking_pool.h"
#include "ipc/dispatcher.h"

namespace commands {
namespace {

using brain::FakeServerForTesting;
using norva::Json;
using namespace testing;

// Replies are compared as dumped text, so the keys stand in alphabetical order here, not in the
// order entities.cc writes them. A changed `.down` value in entities.cc needs the matching change
// here.
const char* const kOfflineList =
    R"({"entities":[],"ready":false,"reviewCount":0,"total":0,"types":[]})";
const char* const kOfflineResolve = R"({"ambiguous":false,"best":null,"candidates":[]})";
const char* const kOfflineDetail = R"({"entity":null,"ready":false})";
const char* const kOfflineBundle = R"({"bundle":null,"ready":false})";
const char* const kOfflineRecall = R"({"entity":null,"memories":[],"notes":[],"scope":[]})";
const char* const kOfflineBuild =
    R"({"entities":[],"ok":false,"ready":false,"summary":null,"total":0})";
const char* const kOfflineExtract = R"({"ok":false,"ready":false,"summary":null})";

// One call: the arguments the interface passes, the body the server must receive, the timeout,
// and the reply when the server is down or failing.
struct EntityForward {
  // Serves both as the command to run and as the operation the server must see, since the two
  // names are the same.
  const char* name;
  const char* args;
  // Compact JSON with its keys in alphabetical order, because it is compared with the dump of the
  // recorded body.
  const char* body;
  // In seconds; 1800 for an extraction is the half hour its worker may be held.
  std::uint64_t timeout;
  const char* offline;
};

// Absent and null arguments share one default: `{}` and a list of nulls both give limit 50 and
// offset 0. Values that are present go out unclamped and untrimmed, such as limit -1, " Ann " with
// its spaces, or 9223372036854775807, the largest i64. An argument the command does not declare,
// like `extra`, is left out of the body.
const EntityForward kForwards[] = {
    // Every filter of the list goes with its default: text empty, 50, 0, false.
    {"entities_list", "{}",
     R"({"limit":50,"offset":0,"onlyLinked":false,"q":"","status":"","type":""})", 20,
     kOfflineList},
    {"entities_list",
     R"({"q":null,"type":null,"status":null,"limit":null,"offset":null,"onlyLinked":null})",
     R"({"limit":50,"offset":0,"onlyLinked":false,"q":"","status":"","type":""})", 20,
     kOfflineList},
    {"entities_list",
     R"({"q":" Ann ","type":"person","status":"review","limit":-1,"offset":-5,"onlyLinked":true,"extra":1})",
     R"({"limit":-1,"offset":-5,"onlyLinked":true,"q":" Ann ","status":"review","type":"person"})",
     20, kOfflineList},
    {"entities_list", R"({"limit":9223372036854775807,"offset":0})",
     R"({"limit":9223372036854775807,"offset":0,"onlyLinked":false,"q":"","status":"","type":""})",
     20, kOfflineList},
    {"entities_resolve", R"({"text":""})", R"({"limit":null,"root":null,"text":""})", 60,
     kOfflineResolve},
    {"entities_resolve", R"({"text":"met Jane Doe","root":"/home/u/Notes","limit":0})",
     R"({"limit":0,"root":"/home/u/Notes","text":"met Jane Doe"})", 60, kOfflineResolve},
    {"entity_detail", "{}", R"({"id":null,"key":null})", 20, kOfflineDetail},
    {"entity_detail", R"({"key":"jane-doe","id":-3})", R"({"id":-3,"key":"jane-doe"})", 20,
     kOfflineDetail},
    {"entity_bundle", R"({"key":"jane-doe"})",
     R"({"id":null,"includeHierarchy":null,"key":"jane-doe"})", 20, kOfflineBundle},
    // false is sent as false, never as null.
    {"entity_bundle", R"({"id":4,"includeHierarchy":false})",
     R"({"id":4,"includeHierarchy":false,"key":null})", 20, kOfflineBundle},
    {"entity_recall", R"({"key":"acme"})",
     R"({"id":null,"includeHierarchy":null,"key":"acme","query":"","root":null})", 90,
     kOfflineRecall},
    {"entity_recall", R"({"id":7,"query":"pricing","root":"/r","includeHierarchy":true})",
     R"({"id":7,"includeHierarchy":true,"key":null,"query":"pricing","root":"/r"})", 90,
     kOfflineRecall},
    {"entity_types", R"({"anything":[1]})", "{}", 20, R"({"types":[]})"},
    {"entity_merge_suggestions", "{}", "{}", 20, R"({"suggestions":[]})"},
    {"entities_build", "{}", R"({"force":false})", 120, kOfflineBuild},
    {"entities_build", R"({"force":null})", R"({"force":false})", 120, kOfflineBuild},
    {"entities_build", R"({"force":true})", R"({"force":true})", 120, kOfflineBuild},
    {"entities_extract", "{}", R"({"maxNotes":null,"root":null})", 1800, kOfflineExtract},
    {"entities_extract", R"({"root":"/home/u/Notes","maxNotes":-1})",
     R"({"maxNotes":-1,"root":"/home/u/Notes"})", 1800, kOfflineExtract},
    {"entities_extract", R"({"maxNotes":0})", R"({"maxNotes":0,"root":null})", 1800,
     kOfflineExtract},
};

TEST(EntityReads, DownAnswersTheOfflineReplyWithoutSending) {
  for (const auto& c : kForwards) {
    // The scripted answer "never" would show up in the reply if the command reached the server in
    // spite of its being down.
    FakeServerForTesting down(false, answering(Json("never")));
    EXPECT_EQ(reply_text(c.name, parsed(c.args)), c.offline) << c.name << " " << c.args;
    EXPECT_TRUE(down.calls.empty()) << c.name;
  }
}

TEST(EntityReads, SendTheirBodyAndAnswerTheOfflineReplyWhenTheCallFails) {
  // The server's own error text is dropped, whatever it says.
  for (const char* error : {"connection refused", "Entity not found.", ""}) {
    // The whole table runs once per error text, and the empty text must lead to the same offline
    // reply as the others.
    for (const auto& c : kForwards) {
      // A new server for every row starts with no recorded calls, which is what lets the size
      // check below expect exactly one.
      FakeServerForTesting refusing(true, failing(error));
      EXPECT_EQ(reply_text(c.name, parsed(c.args)), c.offline) << c.name << " " << c.args;
      // Asserted rather than expected, because the next lines index calls[0], which does not exist
      // if nothing was sent.
      ASSERT_EQ(refusing.calls.size(), 1u) << c.name;
      EXPECT_EQ(refusing.calls[0].op, c.name);
      EXPECT_EQ(refusing.calls[0].body.dump(), c.body) << c.name << " " << c.args;
      EXPECT_EQ(refusing.calls[0].timeout_seconds, c.timeout) << c.name;
    }
  }
}

// entities_list is the command here whose registration has `.needs`, so its data must be an object
// holding the key `entities`. The key's presence is enough: `{"entities":null}` passes, while
// `{"total":3,"ready":true}`, null and an array wrapping such an object all become the offline
// list. The other commands hand back whatever the server gave, even null or a bare text.
TEST(EntityReads, DataPassesThroughUnlessTheListLacksItsEntities) {
  struct Case {
    const char* name;
    const char* data;
    const char* reply;
  } cases[] = {
      {"entities_list", R"({"entities":[{"id":1}],"total":1,"extra":{"a":null}})",
       R"({"entities":[{"id":1}],"extra":{"a":null},"total":1})"},
      {"entities_list", R"({"entities":null})", R"({"entities":null})"},
      {"entities_list", R"({"total":3,"ready":true})", kOfflineList},
      {"entities_list", "null", kOfflineList},
      {"entities_list", R"([{"entities":[]}])", kOfflineList},
      {"entities_resolve", "null", "null"},
      {"entities_resolve", R"({"best":{"id":2},"candidates":"odd"})",
       R"({"best":{"id":2},"candidates":"odd"})"},
      {"entity_detail", R"({"ok":false,"error":"Entity not found."})",
       R"({"error":"Entity not found.","ok":false})"},
      {"entity_bundle", "[1,2.5]", "[1,2.5]"},
      {"entity_recall", R"("text")", R"("text")"},
      {"entity_types", "null", "null"},
      {"entity_merge_suggestions", "{}", "{}"},
      {"entities_build", "null", "null"},
      {"entities_build", R"({"ok":true,"promoted":3})", R"({"ok":true,"promoted":3})"},
      {"entities_extract", R"({"ok":false})", R"({"ok":false})"},
  };
  for (const auto& c : cases) {
    // entities_resolve has a required `text`; without it the command would reject and the scripted
    // data would never be tried.
    const Json args =
        std::string_view(c.name) == "entities_resolve" ? Json{{"text", "x"}} : Json::object();
    FakeServerForTesting server(true, answering(parsed(c.data)));
    EXPECT_EQ(reply_text(c.name, args), c.reply) << c.name << " " << c.data;
  }
}

// The integer case uses 9223372036854775808, one above the largest i64, so it is refused as out of
// range instead of wrapping to a negative limit. Each message names the argument, the command, and
// what was found against what was expected.
TEST(EntityReads, ArgumentsOfTheWrongTypeRejectBeforeAnythingIsSent) {
  struct Case {
    const char* name;
    const char* args;
    const char* error;
  } cases[] = {
      {"entities_resolve", "{}",
       "invalid args `text` for command `entities_resolve`: command entities_resolve missing "
       "required key text"},
      {"entities_resolve", R"({"text":null})",
       "invalid args `text` for command `entities_resolve`: invalid type: null, expected a string"},
      {"entities_resolve", R"({"text":"x","limit":2.5})",
       "invalid args `limit` for command `entities_resolve`: invalid type: floating point, "
       "expected i64"},
      {"entities_resolve", R"({"text":"x","limit":"3"})",
       "invalid args `limit` for command `entities_resolve`: invalid type: string, "
       "expected i64"},
      {"entities_list", R"({"onlyLinked":"yes"})",
       "invalid args `onlyLinked` for command `entities_list`: invalid type: string, "
       "expected a boolean"},
      {"entities_list", R"({"limit":9223372036854775808})",
       "invalid args `limit` for command `entities_list`: invalid value: integer out of range, "
       "expected i64"},
      {"entity_detail", R"({"key":5})",
       "invalid args `key` for command `entity_detail`: invalid type: integer, expected a "
       "string"},
      {"entity_recall", R"({"id":1.5})",
       "invalid args `id` for command `entity_recall`: invalid type: floating point, "
       "expected i64"},
      {"entities_build", R"({"force":"true"})",
       "invalid args `force` for command `entities_build`: invalid type: string, "
       "expected a boolean"},
      {"entities_extract", R"({"maxNotes":2.5})",
       "invalid args `maxNotes` for command `entities_extract`: invalid type: floating point, "
       "expected i64"},
  };
  for (const auto& c : cases) {
    // The server is up and would answer, so an empty call list shows that the rejection came first
    // and not that the server was unreachable.
    FakeServerForTesting server(true, answering(Json::object()));
    // reply_text marks a rejected command with the prefix "rejected: ", which keeps it apart from
    // a normal reply holding the same words.
    EXPECT_EQ(reply_text(c.name, parsed(c.args)), std::string("rejected: ") + c.error)
        << c.name << " " << c.args;
    EXPECT_TRUE(server.calls.empty()) << c.name;
  }
}

// An extraction may hold its worker for half an hour; the pool grows a thread for every other
// call meanwhile, so nothing waits behind it.
TEST(EntityBuilding, ExtractionsHoldingTheirWorkersLeaveEveryOtherCommandAnswering) {
  constexpr int kExtractions = 6;
  // One promise frees every blocked extraction at once, through the shared future that the
  // server's handler waits on.
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  // One promise per extraction tells the test that its handler has begun, so the number of
  // extractions sent must not exceed kExtractions.
  std::vector<std::promise<void>> started(kExtractions);
  std::atomic<int> next_started{0};
  FakeServerForTesting server(true, [&](std::string_view op, const Json&) -> norva::Result<Json> {
    // Other operations answer at once with their own name under both keys. The `entities` key is
    // what keeps entities_list from falling back to its offline reply.
    if (op != "entities_extract") return Json{{"entities", op}, {"pages", op}};
    // Handlers run on pool threads, so the index is atomic; the signal goes out before the wait,
    // or the test would time out waiting for it.
    started[next_started++].set_value();
    released.wait();
    return Json{{"ok", true}};
  });

  // Declared after the server and the promises its jobs use, so it is destroyed before them.
  norva::BlockingPool pool;
  ipc::Dispatcher dispatcher(ipc::Registry::global(), pool);
  // Released however the test ends, or the pool would wait for ever when it goes.
  auto let_go = std::shared_ptr<void>(nullptr, [&](void*) { release.set_value(); });
  auto run = [&dispatcher](const char* name) {
    // The reply arrives after this lambda has returned, so the callback shares ownership of the
    // promise instead of referring to a local.
    auto reply = std::make_shared<std::promise<ipc::Reply>>();
    dispatcher.invoke(name, ipc::Payload::of(Json::object()), "main",
                      [reply](ipc::Reply r) { reply->set_value(std::move(r)); });
    return reply->get_future();
  };
  // One at a time, so that the scripted server records its calls in order.
  std::vector<std::future<ipc::Reply>> extracting;
  for (auto& s : started) {
    extracting.push_back(run("entities_extract"));
    // Once this is ready the handler is about to wait for the release, so after the loop all six
    // extractions occupy their workers.
    ASSERT_EQ(s.get_future().wait_for(std::chrono::seconds(10)), std::future_status::ready);
  }

  for (const char* name : {"entity_types", "entity_merge_suggestions", "brain_pages_list",
                           "entity_detail", "entities_list", "entities_build"}) {
    auto answered = run(name);
    ASSERT_EQ(answered.wait_for(std::chrono::seconds(10)), std::future_status::ready) << name;
    // The operation's own name in the reply shows that the server answered this very call; an
    // offline reply would not match.
    EXPECT_EQ(answered.get().value_json, (Json{{"entities", name}, {"pages", name}}).dump());
  }
  // A zero wait only polls. Still getting a timeout here shows that the extractions were held the
  // whole time the other commands were answering.
  for (auto& reply : extracting) {
    EXPECT_EQ(reply.wait_for(std::chrono::milliseconds(0)), std::future_status::timeout);
  }

  // Dropping the last owner runs the deleter, which sets the promise even though the stored
  // pointer is null. It has to come before the get() calls below, which would otherwise block for
  // ever.
  let_go.reset();
  for (auto& reply : extracting) EXPECT_EQ(reply.get().value_json, R"({"ok":true})");
  // Waits for the pool's work to end before this thread reads the server's recorded calls.
  pool.wait_idle();
  std::size_t extractions = 0;
  for (const auto& call : server.calls) {
    if (call.op != "entities_extract") continue;
    ++extractions;
    EXPECT_EQ(call.timeout_seconds, 1800u);
  }
  // Without this count the timeout check in the loop would pass even if no extraction had been
  // recorded.
  EXPECT_EQ(extractions, static_cast<std::size_t>(kExtractions));
}

}  // namespace
}  // namespace commands

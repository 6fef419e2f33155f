/*
 * Checks the entity edits at two levels. The first tests use an in-process fake server and a table
 * of arguments and bodies to cover forwarding, failure wording and argument errors. The later ones
 * put the same commands through a real link: LinkedServer starts a child that announces a port,
 * and its fake server's handler passes each call on over HTTP to an HttpServer or RawServer. That
 * way both the request on the wire and the transport's own error texts can be compared with the
 * reply the user gets.
 */
#include <gtest/gtest.h>
#include <httplib.h>
#include <unistd.h>

#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "commands/entities.h"
#include "commands/entities_testing.h"
#include "testing/raw_server.h"
#include "testing/temp_home.h"
#include "tovak/link.h"

namespace commands {
namespace {

using brain::FakeServerForTesting;
using norva::Json;
using namespace testing;

// The reply when the server is down, in which case no call is made at all.
const std::string kNotRunning =
    R"({"error":"The brain is not running. Start it and try again.","ok":false})";
// Stands in for timeouts, closed channels and transport failures, whose own texts are not shown to
// the user.
const std::string kBusy =
    R"({"error":"The brain is busy finishing a background task. Try again in a moment.","ok":false})";

// The arguments the interface passes and the body the server must receive: every key, absent
// ones as null, texts and numbers as given.
struct Edit {
  const char* name;
  const char* args;
  // Compared with a dump, so the keys are in alphabetical order whatever order the command builds
  // them in.
  const char* body;
};

// Empty text and null are kept apart: entity_delete with key "" must send "", not null. Names keep
// their spaces and capitals, and negative numbers such as relId -7 go through unchanged.
const Edit kEdits[] = {
    {"entity_confirm", "{}", R"({"id":null,"key":null})"},
    {"entity_confirm", R"({"key":"jane-doe","id":3})", R"({"id":3,"key":"jane-doe"})"},
    {"entity_rename", R"({"id":3,"name":""})", R"({"id":3,"key":null,"name":""})"},
    {"entity_rename", R"({"key":"jane-doe","name":"  Jane  DOE "})",
     R"({"id":null,"key":"jane-doe","name":"  Jane  DOE "})"},
    {"entity_retype", R"({"key":"acme","type":"Company"})",
     R"({"id":null,"key":"acme","type":"Company"})"},
    {"entity_delete", R"({"key":"","id":null})", R"({"id":null,"key":""})"},
    {"entity_merge", R"({"survivorId":1,"loserId":2})",
     R"({"keepName":null,"loserId":2,"loserKey":null,"survivorId":1,"survivorKey":null})"},
    {"entity_merge", R"({"survivorKey":"acme","loserKey":"acme-inc","keepName":"Acme Inc"})",
     R"({"keepName":"Acme Inc","loserId":null,"loserKey":"acme-inc","survivorId":null,"survivorKey":"acme"})"},
    {"entity_detach", R"({"id":4,"memoryId":9})", R"({"id":4,"key":null,"memoryId":9})"},
    {"entity_detach", R"({"key":"acme","memoryId":-1})",
     R"({"id":null,"key":"acme","memoryId":-1})"},
    {"entity_add_relationship", R"({"fromKey":"jane-doe","toKey":"acme","relation":"works_at"})",
     R"({"fromKey":"jane-doe","relation":"works_at","toKey":"acme"})"},
    {"entity_add_relationship", R"({"fromKey":"","toKey":"","relation":"mentors"})",
     R"({"fromKey":"","relation":"mentors","toKey":""})"},
    {"entity_set_relationship", R"({"relId":-7,"state":"denied"})",
     R"({"relId":-7,"state":"denied"})"},
    {"entity_manual_add", R"({"name":"Blue Harbor Ltd"})",
     R"({"name":"Blue Harbor Ltd","root":null,"type":null})"},
    {"entity_manual_add", R"({"name":"Blue Harbor","type":"company","root":"/home/u/Notes"})",
     R"({"name":"Blue Harbor","root":"/home/u/Notes","type":"company"})"},
};

// The manual add is the one edit with a longer timeout, in seconds; a new edit with its own limit
// needs a case here.
std::uint64_t timeout_of(std::string_view name) { return name == "entity_manual_add" ? 300 : 120; }

// A call that succeeds is passed on whatever its data says, so null, an array, and even data with
// `ok` false come back as they were. The `ok` inside the data is not read as a failed call.
TEST(EntityEdits, SendEveryKeyAndAnswerTheServersDataUnchanged) {
  for (const char* data : {R"({"ok":true,"canonicalKey":"jane-doe-2"})", "null",
                           R"({"ok":false,"error":"Entity not found."})", "[1]"}) {
    for (const auto& e : kEdits) {
      FakeServerForTesting server(true, answering(parsed(data)));
      EXPECT_EQ(reply_text(e.name, parsed(e.args)), parsed(data).dump()) << e.name;
      // Stops here if nothing was sent, since calls[0] is read next.
      ASSERT_EQ(server.calls.size(), 1u) << e.name;
      EXPECT_EQ(server.calls[0].op, e.name);
      EXPECT_EQ(server.calls[0].body.dump(), e.body) << e.name << " " << e.args;
      EXPECT_EQ(server.calls[0].timeout_seconds, timeout_of(e.name)) << e.name;
    }
  }
}

TEST(EntityEdits, DownAnswersNotRunningWithoutSending) {
  for (const auto& e : kEdits) {
    FakeServerForTesting down(false, answering(Json::object()));
    EXPECT_EQ(reply_text(e.name, parsed(e.args)), kNotRunning) << e.name;
    EXPECT_TRUE(down.calls.empty()) << e.name;
  }
}

// The error's text decides the wording: "lock timeout", "channel closed" and a timed-out operation
// read as busy. Other texts are kept word for word, including the empty one, which gives an empty
// `error` instead of a default message.
TEST(EntityEdits, FailuresOfASlowOrGoingServerReadAsBusyAndOthersAsTheyCame) {
  const std::pair<const char*, std::string> cases[] = {
      {"lock timeout", kBusy},
      {"channel closed", kBusy},
      {"operation timed out after 120 s", kBusy},
      {"", R"({"error":"","ok":false})"},
      {"Entity not found.", R"({"error":"Entity not found.","ok":false})"},
      {"The name is empty.", R"({"error":"The name is empty.","ok":false})"},
  };
  for (const auto& [error, reply] : cases) {
    for (const auto& e : kEdits) {
      FakeServerForTesting server(true, failing(error));
      EXPECT_EQ(reply_text(e.name, parsed(e.args)), reply) << e.name << " " << error;
    }
  }
}

// Required arguments fail both when missing and when null, with different messages. The id
// 18446744073709551615 is beyond the largest i64, 9223372036854775807, and so is refused instead
// of wrapping round to -1.
TEST(EntityEdits, ArgumentsMissingOrOfTheWrongTypeRejectBeforeAnythingIsSent) {
  struct Case {
    const char* name;
    const char* args;
    const char* error;
  } cases[] = {
      {"entity_rename", R"({"key":"a"})",
       "invalid args `name` for command `entity_rename`: command entity_rename missing required "
       "key name"},
      {"entity_rename", R"({"key":"a","name":null})",
       "invalid args `name` for command `entity_rename`: invalid type: null, expected a string"},
      {"entity_retype", R"({"key":"a","type":["person"]})",
       "invalid args `type` for command `entity_retype`: invalid type: sequence, expected a "
       "string"},
      {"entity_detach", R"({"key":"a"})",
       "invalid args `memoryId` for command `entity_detach`: command entity_detach missing "
       "required key memoryId"},
      {"entity_detach", R"({"key":"a","memoryId":1.5})",
       "invalid args `memoryId` for command `entity_detach`: invalid type: floating point, "
       "expected i64"},
      {"entity_detach", R"({"key":"a","memoryId":"m_1"})",
       "invalid args `memoryId` for command `entity_detach`: invalid type: string, expected i64"},
      {"entity_confirm", R"({"id":"3"})",
       "invalid args `id` for command `entity_confirm`: invalid type: string, expected i64"},
      {"entity_delete", R"({"id":18446744073709551615})",
       "invalid args `id` for command `entity_delete`: invalid value: integer out of range, "
       "expected i64"},
      {"entity_merge", R"({"survivorKey":1})",
       "invalid args `survivorKey` for command `entity_merge`: invalid type: integer, expected a "
       "string"},
      {"entity_set_relationship", R"({"relId":"4","state":"confirmed"})",
       "invalid args `relId` for command `entity_set_relationship`: invalid type: string, "
       "expected i64"},
      {"entity_set_relationship", R"({"relId":2.5,"state":"confirmed"})",
       "invalid args `relId` for command `entity_set_relationship`: invalid type: floating point, "
       "expected i64"},
      {"entity_add_relationship", R"({"fromKey":"a","relation":"uses"})",
       "invalid args `toKey` for command `entity_add_relationship`: command "
       "entity_add_relationship missing required key toKey"},
      {"entity_manual_add", R"({"type":"topic"})",
       "invalid args `name` for command `entity_manual_add`: command entity_manual_add missing "
       "required key name"},
  };
  for (const auto& c : cases) {
    // Up and ready to answer, so an empty call list can only come from the arguments being refused
    // first.
    FakeServerForTesting server(true, answering(Json::object()));
    EXPECT_EQ(reply_text(c.name, parsed(c.args)), std::string("rejected: ") + c.error)
        << c.name << " " << c.args;
    EXPECT_TRUE(server.calls.empty()) << c.name;
  }
}

// --- over HTTP -------------------------------------------------------------------------------

// A brain server that answers every operation with one scripted envelope and keeps the last
// request for the test to look at.
class HttpServer {
 public:
  // Accepts a POST to any path, on a free local port chosen by the system. It returns once the
  // listening thread is running, so port() can be used at once and the destructor's stop() does
  // not come before the server has started.
  explicit HttpServer(std::string envelope) : envelope_(std::move(envelope)) {
    server_.Post(R"(/(.*))", [this](const httplib::Request& req, httplib::Response& res) {
      {
        // The handler runs on one of the server's threads while the test reads from its own, so
        // both take the lock. The inner block lets go of it before the reply is filled in.
        std::lock_guard lock(mutex_);
        last_ = req;
      }
      res.set_content(envelope_, "application/json");
    });
    port_ = static_cast<std::uint16_t>(server_.bind_to_any_port("127.0.0.1"));
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  // Stopping makes listen_after_bind return, which lets the join finish; destroying a thread that
  // was not joined would end the program.
  ~HttpServer() {
    server_.stop();
    thread_.join();
  }
  std::uint16_t port() const { return port_; }
  // Returns a copy made under the lock, so the test can examine it while the server goes on
  // running.
  httplib::Request last() {
    std::lock_guard lock(mutex_);
    return last_;
  }

 private:
  std::string envelope_;
  httplib::Server server_;
  std::thread thread_;
  std::uint16_t port_ = 0;
  std::mutex mutex_;
  httplib::Request last_;
};

using testing_support::RawServer;

// A brain-server link whose child announces `port` in its ready line, and the command path put
// through it: each edit's call goes out over HTTP with that link's token. `wait_s`, when given,
// stands in for the operation's own timeout so that a server that never answers is given up on
// in a second rather than in two minutes.
class LinkedServer {
 public:
  explicit LinkedServer(std::uint16_t port, std::optional<std::uint64_t> wait_s = std::nullopt) {
    // The script plays the brain server's process: it prints the ready line with the port and the
    // token tok-e, then becomes a sleep so that the child stays alive during the test.
    testing_support::write_text(script_, "echo 'NORVA_TOVAK_READY " + std::to_string(port) +
                                             " tok-e'\n"
                                             "exec sleep 60\n");
    tovak::Link::Options options;
    // Runs the script through /bin/sh, so it needs no execute permission.
    options.resolve = [this](const tovak::Environment&) {
      return tovak::ServerPaths{"/bin/sh", script_.string()};
    };
    options.data_dir = [this] { return home_.path() / ".norva"; };
    link_ = tovak::Link::create(std::move(options));
    link_->start("");
    // is_up() is read once, here, so the link has to be started first; otherwise the fake would
    // count as down and no edit would reach the link.
    bridge_ = std::make_unique<FakeServerForTesting>(
        link_->is_up(), [this, wait_s](std::string_view op, const Json& body) {
          // The handler is not given the timeout, so it takes it from the call just recorded. It
          // runs only when a command is sent, by which time bridge_ has been set.
          asked_timeout_ = bridge_->calls.back().timeout_seconds;
          auto result = link_->call_timeout(op, body, wait_s.value_or(asked_timeout_));
          // Keeps the raw text before the command rewords it. A later success does not clear it.
          if (!result) failure_ = result.error();
          return result;
        });
  }
  ~LinkedServer() {
    // The fake goes first because its handler uses the link, which is then shut down before the
    // members are destroyed.
    bridge_.reset();
    link_->shutdown();
  }
  // What the command asked for, even when `wait_s` shortened the actual wait.
  std::uint64_t asked_timeout() const { return asked_timeout_; }
  // The transport's own text of the last failed call.
  const std::string& failure() const { return failure_; }

 private:
  // Must stay above script_, whose initialiser uses home_; members are initialised in the order
  // they are declared.
  testing_support::TempHome home_;
  std::filesystem::path script_ = home_.path() / "server.sh";
  std::shared_ptr<tovak::Link> link_;
  std::unique_ptr<FakeServerForTesting> bridge_;
  std::uint64_t asked_timeout_ = 0;
  std::string failure_;
};

TEST(EntityEditsOverHttp, TheEditReachesTheServerWithItsBodyAndTheDataComesBack) {
  // The outer object is the envelope: its `data` alone becomes the reply, and the outer `ok` is
  // dropped.
  HttpServer server(R"({"ok":true,"data":{"canonicalKey":"jane-roe","ok":true}})");
  LinkedServer linked(server.port());
  EXPECT_EQ(reply_text("entity_rename", parsed(R"({"id":3,"name":"Jane Roe"})")),
            R"({"canonicalKey":"jane-roe","ok":true})");
  auto request = server.last();
  EXPECT_EQ(request.path, "/entity_rename");
  // The token is the one the script printed in its ready line.
  EXPECT_EQ(request.get_header_value("Authorization"), "Bearer tok-e");
  EXPECT_EQ(request.body, R"({"id":3,"key":null,"name":"Jane Roe"})");
  EXPECT_EQ(linked.asked_timeout(), 120u);
}

// The server did answer here, with a failed envelope, so its own text is shown instead of the busy
// message.
TEST(EntityEditsOverHttp, TheServersOwnRefusalIsShownAsItCame) {
  HttpServer server(R"({"ok":false,"error":"Entity not found."})");
  LinkedServer linked(server.port());
  EXPECT_EQ(reply_text("entity_confirm", parsed(R"({"key":"nobody"})")),
            R"({"error":"Entity not found.","ok":false})");
}

TEST(EntityEditsOverHttp, ARefusedADroppedAndATimedOutEditAreBusy) {
  std::uint16_t closed_port = 0;
  {
    // Takes a port and gives it up at the end of the block, leaving a port number on which the
    // next connection is refused.
    RawServer gone(std::nullopt);
    closed_port = gone.port();
  }
  {
    SCOPED_TRACE("refused");
    LinkedServer linked(closed_port);
    EXPECT_EQ(reply_text("entity_delete", parsed(R"({"key":"acme"})")), kBusy);
    EXPECT_EQ(linked.failure(), "error sending request for url (http://127.0.0.1:" +
                                    std::to_string(closed_port) + "/entity_delete)");
  }
  {
    SCOPED_TRACE("body cut short");
    // The head promises 100 bytes but the body holds 5, so the connection closes in the middle of
    // the message.
    RawServer drops(std::string(
        "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 100\r\n\r\n{\"ok\""));
    LinkedServer linked(drops.port());
    EXPECT_EQ(reply_text("entity_merge", parsed(R"({"survivorId":1,"loserId":2})")), kBusy);
    EXPECT_EQ(linked.failure(), "connection closed before message completed");
  }
  {
    SCOPED_TRACE("no reply head in time");
    RawServer silent(std::nullopt);
    // The server sends no reply, and the one-second wait ends the call in place of the 300 seconds
    // asked for.
    LinkedServer linked(silent.port(), 1);
    EXPECT_EQ(reply_text("entity_manual_add", parsed(R"({"name":"Acme"})")), kBusy);
    EXPECT_EQ(linked.asked_timeout(), 300u);
    // With no reply head received, the transport words a timeout like a refused connection; the
    // cut-short body above had its head and reads differently. The user sees the busy message in
    // all three cases.
    EXPECT_EQ(linked.failure(), "error sending request for url (http://127.0.0.1:" +
                                    std::to_string(silent.port()) + "/entity_manual_add)");
  }
}

}  // namespace
}  // namespace commands

/*
 * Runs `post` against live servers on loopback and compares what comes back as text. `FakeServer`
 * speaks real HTTP: a test scripts an answer per operation, makes the call, then looks at the
 * recorded request, the request count or the callers' ports. `RawServer` covers replies that break
 * off or never come. The handlers run on the server's own threads, so the scripted answers and
 * records they share with the test thread sit behind one mutex. Answers must be scripted before
 * the call that needs them.
 */
#include "tovak/call.h"

#include <gtest/gtest.h>
#include <httplib.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <future>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "testing/env.h"
#include "testing/raw_server.h"
#include "testing/result_text.h"
#include "testing/temp_home.h"
#include "tovak/link.h"

namespace tovak {
namespace {

using namespace std::chrono_literals;
using norva::Json;
using testing_support::result_text;

// A brain server stand-in for one test: each path answers a scripted status and body, and the
// last request is kept for the test to look at.
class FakeServer {
 public:
  struct Answer {
    int status = 200;
    std::string body;
    std::string content_type = "application/json";
  };

  // The port is bound before the listening thread starts, so `port_` is already set when the
  // constructor returns and tests can build an endpoint at once.
  FakeServer() {
    server_.Post(R"(/(.*))", [this](const httplib::Request& req, httplib::Response& res) {
      Answer answer;
      {
        // The lock covers only the bookkeeping, and the answer is copied out. A handler that
        // sleeps further down therefore holds up neither other requests nor the test's own look at
        // the records.
        std::lock_guard lock(mutex_);
        last_ = req;
        ++requests_;
        ports_.push_back(req.remote_port);
        auto found = answers_.find(req.path);
        // An operation nobody scripted gets plain text rather than JSON, so a mistyped name shows
        // up as a decoding error and not as a silent success.
        if (found == answers_.end()) {
          answer = Answer{404, "no such operation", "text/plain"};
        } else {
          answer = found->second;
        }
      }
      // Holds the reply for 1000 naps of 10 ms, about ten seconds, unless the server is being torn
      // down, which ends the wait within one nap.
      if (req.path == "/slow") {
        for (int i = 0; i < 1000 && !stopping_; ++i) std::this_thread::sleep_for(10ms);
      }
      if (req.path == "/stalled-body") {
        res.set_chunked_content_provider("application/json",
                                         [this](std::size_t offset, httplib::DataSink& sink) {
                                           // The first call, at offset 0, sends the head and six
                                           // bytes of JSON. The next call, at offset 6, stalls for
                                           // up to 6000 naps of 10 ms, a minute, so the caller's
                                           // timeout strikes in the middle of the body.
                                           if (offset == 0) {
                                             sink.write("{\"ok\":", 6);
                                             return true;
                                           }
                                           for (int i = 0; i < 6000 && !stopping_; ++i)
                                             std::this_thread::sleep_for(10ms);
                                           sink.done();
                                           return true;
                                         });
        return;
      }
      res.status = answer.status;
      res.set_content(answer.body, answer.content_type);
    });
    port_ = static_cast<std::uint16_t>(server_.bind_to_any_port("127.0.0.1"));
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    // A stop before the loop runs would be lost and the join would wait for ever.
    while (!server_.is_running()) std::this_thread::sleep_for(1ms);
  }
  ~FakeServer() {
    // The flag goes first so that handlers still napping return soon; otherwise the join could
    // wait out a whole stall.
    stopping_ = true;
    server_.stop();
    thread_.join();
  }

  // `op` comes without its leading slash: "cloud/sync" is stored under "/cloud/sync", the path the
  // handler looks up. A second answer for the same operation replaces the first.
  void answer(const std::string& op, Answer a) {
    std::lock_guard lock(mutex_);
    answers_["/" + op] = std::move(a);
  }
  httplib::Request last() {
    std::lock_guard lock(mutex_);
    return last_;
  }
  int requests() {
    std::lock_guard lock(mutex_);
    return requests_;
  }
  // The caller's port of each request, in order: one port, one connection.
  std::vector<int> ports() {
    std::lock_guard lock(mutex_);
    return ports_;
  }
  Endpoint endpoint(std::string token = "tok-123") const {
    return Endpoint{port_, std::move(token)};
  }
  std::uint16_t port() const { return port_; }

 private:
  httplib::Server server_;
  std::thread thread_;
  std::uint16_t port_ = 0;
  std::mutex mutex_;
  std::map<std::string, Answer> answers_;
  httplib::Request last_;
  int requests_ = 0;
  std::vector<int> ports_;
  // Atomic because the napping handlers read it without holding the mutex.
  std::atomic<bool> stopping_{false};
};

using testing_support::closed_port;
using testing_support::RawServer;

TEST(TovakCall, ReadsTheReplyEnvelope) {
  FakeServer server;
  struct Case {
    std::string name;
    int status;
    std::string body;
    std::string expected;
  };
  // The first word of `expected` tells a value from a failure and the rest is its text, so "error
  // error decoding response body" is the failure "error decoding response body".
  const Case cases[] = {
      {"ok without data", 200, R"({"ok":true})", "value null"},
      {"ok with an array", 200, R"({"ok":true,"data":[1]})", "value [1]"},
      {"ok with an object", 200, R"({"data":{"b":1,"a":"x"},"ok":true,"error":"ignored"})",
       R"(value {"a":"x","b":1})"},
      {"ok as text", 200, R"({"ok":"true","error":"nope"})", "error nope"},
      {"ok as a number", 200, R"({"ok":1})", "error tovak error"},
      {"empty error text", 200, R"({"ok":false,"error":""})", "error "},
      {"error not a string", 200, R"({"ok":false,"error":{"m":1}})", "error tovak error"},
      {"an array", 200, R"([1,2])", "error tovak error"},
      {"an object without ok", 200, R"({"data":1})", "error tovak error"},
      {"status 500 with a good envelope", 500, R"({"ok":true,"data":5})", "value 5"},
      {"status 401 with the server's text", 401, R"({"ok":false,"error":"unauthorized"})",
       "error unauthorized"},
      {"not JSON", 404, "Not Found", "error error decoding response body"},
      {"empty body", 200, "", "error error decoding response body"},
      {"cut-off JSON", 200, R"({"ok":true,"data":)", "error error decoding response body"},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const auto& c = cases[i];
    SCOPED_TRACE(c.name);
    std::string op = "op" + std::to_string(i);
    // The content type keeps its default of JSON even for the "Not Found" case, so only the text
    // of the body can make the decoding fail.
    server.answer(op, {c.status, c.body});
    EXPECT_EQ(result_text(post(server.endpoint(), op, Json::object(), 5)), c.expected);
  }
}

TEST(TovakCall, SendsOnePostWithTheTokenAndTheCompactBody) {
  FakeServer server;
  server.answer("cloud/sync", {200, R"({"ok":true,"data":"done"})"});
  // The string is 2 << 20 bytes, 2 MiB. For a body that large libcurl by default adds an `Expect`
  // header and waits for a go-ahead, which the list of absent headers below rules out.
  Json body{{"root", "/home/u"}, {"force", false}, {"big", std::string(2 << 20, 'x')}};
  auto result = post(server.endpoint("tok-123"), "cloud/sync", body, 5);
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(*result, "done");

  auto req = server.last();
  EXPECT_EQ(req.method, "POST");
  EXPECT_EQ(req.path, "/cloud/sync");
  EXPECT_EQ(req.get_header_value("Authorization"), "Bearer tok-123");
  EXPECT_EQ(req.get_header_value("Content-Type"), "application/json");
  EXPECT_EQ(req.get_header_value("Host"), "127.0.0.1:" + std::to_string(server.port()));
  for (const char* absent :
       {"Accept", "Expect", "User-Agent", "Accept-Encoding", "Origin", "Proxy-Authorization"}) {
    EXPECT_FALSE(req.has_header(absent)) << absent;
  }
  EXPECT_EQ(req.body, norva::to_json_text(body));
  // Keys are written in sorted order: "big" comes first although the body was built starting with
  // "root".
  EXPECT_TRUE(req.body.starts_with(R"({"big":")"));
  EXPECT_EQ(server.requests(), 1);
}

// A connection kept between calls could be closed by the server as the next call goes out on it,
// and that call reset unanswered; each call opening its own is what keeps the core clear of it.
TEST(TovakCall, EachCallHasAConnectionOfItsOwn) {
  FakeServer server;
  server.answer("status", {200, R"({"ok":true,"data":1})"});
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(result_text(post(server.endpoint(), "status", Json::object(), 5)), "value 1");
  }
  auto ports = server.ports();
  ASSERT_EQ(ports.size(), 3u);
  EXPECT_NE(ports[0], ports[1]);
  EXPECT_NE(ports[1], ports[2]);
  // The first and last are compared too, since two calls could share a connection while the one
  // between them used another.
  EXPECT_NE(ports[0], ports[2]);
}

TEST(TovakCall, IgnoresProxySettings) {
  FakeServer server;
  server.answer("status", {200, R"({"ok":true,"data":1})"});
  // Were the variable obeyed, the call would go to port 1 instead of the fake server, and the
  // scripted value would not come back.
  testing_support::ScopedEnv proxy{"http_proxy", "http://127.0.0.1:1"};
  EXPECT_EQ(result_text(post(server.endpoint(), "status", Json::object(), 5)), "value 1");
}

// Each case ends before a status line arrives, and each gives the same text with the full URL,
// whatever the cause.
TEST(TovakCall, FailuresBeforeTheReplyHeadAreSendingErrors) {
  {
    std::uint16_t port = closed_port();
    auto result = post(Endpoint{port, "t"}, "status", Json::object(), 5);
    EXPECT_EQ(result_text(result), "error error sending request for url (http://127.0.0.1:" +
                                       std::to_string(port) + "/status)");
  }
  {
    RawServer silent(std::nullopt);
    auto begin = std::chrono::steady_clock::now();
    auto result = post(Endpoint{silent.port(), "t"}, "ask", Json::object(), 1);
    auto took = std::chrono::steady_clock::now() - begin;
    EXPECT_EQ(result_text(result), "error error sending request for url (http://127.0.0.1:" +
                                       std::to_string(silent.port()) + "/ask)");
    // The one-second timeout, not the silence that would last until the server goes.
    EXPECT_GE(took, 1s);
    EXPECT_LT(took, 10s);
  }
  {
    RawServer hangs_up(std::string{});
    auto result = post(Endpoint{hangs_up.port(), "t"}, "dedup", Json::object(), 5);
    EXPECT_EQ(result_text(result), "error error sending request for url (http://127.0.0.1:" +
                                       std::to_string(hangs_up.port()) + "/dedup)");
  }
}

// Once the head has arrived the failure text no longer names the URL, and it tells a timeout from
// a connection that ended early.
TEST(TovakCall, FailuresWhileReadingTheBody) {
  {
    FakeServer server;
    auto begin = std::chrono::steady_clock::now();
    auto result = post(server.endpoint(), "stalled-body", Json::object(), 1);
    EXPECT_EQ(result_text(result), "error error decoding response body");
    // The one-second timeout, far from the minute the body stalls.
    EXPECT_LT(std::chrono::steady_clock::now() - begin, 10s);
  }
  {
    // The head promises 100 bytes but only five follow, so the end of the connection counts as a
    // broken body and not as short JSON.
    RawServer breaks(std::string(
        "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 100\r\n\r\n{\"ok\""));
    auto result = post(Endpoint{breaks.port(), "t"}, "status", Json::object(), 5);
    EXPECT_EQ(result_text(result), "error connection closed before message completed");
  }
}

TEST(TovakCall, ATokenThatCannotBeAHeaderIsNeverSent) {
  FakeServer server;
  server.answer("status", {200, R"({"ok":true})"});
  // The token with a NUL needs its explicit length of 3; built from the literal alone it would end
  // at "a" and be a valid header value.
  for (const std::string& token :
       {std::string("a\nb"), std::string("a\rb"), std::string("a\0b", 3), std::string("a\x7f")}) {
    EXPECT_EQ(result_text(post(server.endpoint(token), "status", Json::object(), 5)),
              "error builder error");
  }
  // The count shows that the token was refused before any request reached the server.
  EXPECT_EQ(server.requests(), 0);
}

TEST(TovakCall, CallsDoNotWaitForEachOther) {
  FakeServer server;
  server.answer("slow", {200, R"({"ok":true,"data":"slow"})"});
  server.answer("fast", {200, R"({"ok":true,"data":"fast"})"});
  // The 60 second timeout outlasts the ten second hold, so the slow call ends with its answer
  // rather than a timeout.
  auto slow = std::async(std::launch::async,
                         [&] { return post(server.endpoint(), "slow", Json::object(), 60); });
  // Gives the slow call time to reach its handler, so that the two calls really overlap.
  std::this_thread::sleep_for(100ms);
  auto begin = std::chrono::steady_clock::now();
  EXPECT_EQ(result_text(post(server.endpoint(), "fast", Json::object(), 5)), R"(value "fast")");
  // Milliseconds, against the ten seconds the slow call is held.
  EXPECT_LT(std::chrono::steady_clock::now() - begin, 1000ms);
  EXPECT_EQ(result_text(slow.get()), R"(value "slow")");
}

}  // namespace
}  // namespace tovak

/*
 * Runs the request table against a local HTTPS server whose routes the tests script themselves. A
 * test registers its routes, starts the server, then goes through start(), send() and read_body()
 * as a page would; the last test covers the config reader and chunk_json() without a server.
 * Declaration order matters: the server and the scope come before the Requests that use them, so
 * Requests is destroyed first and waits for its workers while both still exist.
 */
#include "http/http_fetch.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>

#include "config/permission_sets.h"
#include "testing/https_server.h"

namespace http {
namespace {

using norva::Json;
using namespace std::chrono_literals;

// The stand-in of the team service.
using Server = testing_support::HttpsServer;

// The scope of the web-request commands, with the stand-in's host and port.
struct ScopeFor {
  std::string pattern;
  config::Scope scope;
  explicit ScopeFor(const Server& s)
      : pattern(s.url("/*")), scope{{config::ScopeEntry{pattern}}, {}} {}
  // The check captures `this` and runs on a worker thread when a redirect is followed, so a
  // ScopeFor has to stay in place and outlive the requests that use it.
  UrlCheck check() const {
    return [this](const std::string& url) { return config::check_request_url(&scope, url); };
  }
};

Options trusting(const Server& server) {
  Options options;
  options.ca_file = server.cert();
  return options;
}

RequestConfig get(std::string url) {
  RequestConfig config;
  config.url = std::move(url);
  return config;
}

// Names arrive in lower case, so `name` has to be lower case too. An absent header and one with an
// empty value look the same; of repeated headers the first is answered.
std::string header(const Json& head, const std::string& name) {
  for (const auto& pair : head["headers"]) {
    if (pair[0] == name) return pair[1];
  }
  return "";
}

// Reads the body to its end; answers the bytes and how many reads it took.
std::pair<std::string, int> read_all(Requests& requests, std::int64_t rid) {
  std::string body;
  int reads = 0;
  while (true) {
    auto chunk = requests.read_body(rid);
    EXPECT_TRUE(chunk) << chunk.error();
    if (!chunk) break;
    ++reads;
    body += chunk->bytes;
    if (chunk->done) break;
  }
  return {body, reads};
}

TEST(HttpFetch, SendsTheRequestAndStreamsTheBodyInPieces) {
  Server server;
  // 3 MiB is three times the default read-ahead, so the worker has to pause on a full buffer and
  // resume as reads make room.
  const std::string big(3 << 20, 'n');
  server.routes().Get("/big", [&](const httplib::Request&, httplib::Response& res) {
    res.set_header("X-Answer", "42");
    res.set_content(big, "application/octet-stream");
  });
  server.routes().Post("/echo", [](const httplib::Request& req, httplib::Response& res) {
    Json seen = {{"body", req.body},
                 {"type", req.get_header_value("Content-Type")},
                 {"token", req.get_header_value("X-Token")},
                 {"cookie", req.has_header("Cookie")}};
    res.status = 201;
    res.set_content(seen.dump(), "application/json");
  });
  server.start();
  ScopeFor scope(server);
  Requests requests(trusting(server));

  auto rid = requests.start(get(server.url("/big")), scope.check());
  ASSERT_TRUE(rid) << rid.error();
  auto head = requests.send(*rid);
  ASSERT_TRUE(head) << head.error();
  EXPECT_EQ((*head)["status"], 200);
  EXPECT_EQ((*head)["statusText"], "OK");
  EXPECT_EQ((*head)["url"], server.url("/big"));
  EXPECT_EQ(header(*head, "x-answer"), "42");
  auto [body, reads] = read_all(requests, (*head)["rid"].get<std::int64_t>());
  EXPECT_EQ(body.size(), big.size());
  EXPECT_EQ(body, big);
  // 3 MiB in pieces of at most 64 KiB takes 48 reads or more; a read answers what is there, so
  // pieces may be smaller.
  EXPECT_GE(reads, 3 * 16) << "64 KiB a read";

  // One config covers several conversions: the lower-case method still has to reach the POST
  // route, the byte numbers become the body text compared below, and the Cookie header is dropped
  // without failing the request.
  auto config = read_client_config(Json{{"clientConfig",
                                         {{"method", "post"},
                                          {"url", server.url("/echo")},
                                          {"headers",
                                           {{"Content-Type", "application/json"},
                                            {"X-Token", "t1"},
                                            {"Cookie", "session=kept-elsewhere"}}},
                                          {"data", {123, 34, 97, 34, 58, 49, 125}}}}});
  ASSERT_TRUE(config) << config.error();
  rid = requests.start(*config, scope.check());
  ASSERT_TRUE(rid);
  head = requests.send(*rid);
  ASSERT_TRUE(head) << head.error();
  EXPECT_EQ((*head)["status"], 201);
  auto echoed = norva::parse_json(read_all(requests, (*head)["rid"].get<std::int64_t>()).first);
  ASSERT_TRUE(echoed);
  EXPECT_EQ(*echoed, (Json{{"body", "{\"a\":1}"},
                           {"cookie", false},
                           {"token", "t1"},
                           {"type", "application/json"}}));
  EXPECT_EQ(requests.open_count(), 0u);
}

TEST(HttpFetch, ChecksEveryRedirectAgainstTheScopeAndKeepsNoCookies) {
  Server server;
  server.routes().Get("/hop", [&](const httplib::Request&, httplib::Response& res) {
    // Set on the redirecting answer, so a client with a cookie store would send it on to /final.
    res.set_header("Set-Cookie", "session=abc; Path=/");
    res.set_redirect(server.url("/final"));
  });
  server.routes().Get("/final", [](const httplib::Request& req, httplib::Response& res) {
    res.set_content(req.has_header("Cookie") ? "cookie sent" : "no cookie", "text/plain");
  });
  server.routes().Post("/form", [](const httplib::Request&, httplib::Response& res) {
    res.status = 303;
    // A relative Location, which has to be made absolute before the scope check can match it.
    res.set_header("Location", "/method");
  });
  server.routes().Get("/method", [](const httplib::Request& req, httplib::Response& res) {
    res.set_content(req.method + " " + std::to_string(req.body.size()), "text/plain");
  });
  server.routes().Get("/away", [&](const httplib::Request& req, httplib::Response& res) {
    res.set_redirect(req.get_param_value("to"));
  });
  server.start();
  ScopeFor scope(server);
  Requests requests(trusting(server));

  auto rid = requests.start(get(server.url("/hop")), scope.check());
  ASSERT_TRUE(rid);
  auto head = requests.send(*rid);
  ASSERT_TRUE(head) << head.error();
  EXPECT_EQ((*head)["url"], server.url("/final"));
  EXPECT_EQ(read_all(requests, (*head)["rid"].get<std::int64_t>()).first, "no cookie");

  RequestConfig post = get(server.url("/form"));
  post.method = "POST";
  post.body = "a=1";
  rid = requests.start(post, scope.check());
  head = requests.send(*rid);
  ASSERT_TRUE(head) << head.error();
  // The 303 turned the POST into a GET and dropped its three bytes of body.
  EXPECT_EQ(read_all(requests, (*head)["rid"].get<std::int64_t>()).first, "GET 0");

  // The first target differs from the allowed pattern in its host, the second in its scheme, and
  // the third is another domain. The address given to start() is allowed, so the refusal comes
  // from send().
  for (const std::string& target :
       std::vector<std::string>{server.url("/final", "127.0.0.1"), "http://localhost/final",
                                "https://api.norva.app.evil.test/"}) {
    SCOPED_TRACE(target);
    rid = requests.start(get(server.url("/away?to=" + httplib::detail::encode_query_param(target))),
                         scope.check());
    ASSERT_TRUE(rid);
    auto refused = requests.send(*rid);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "url not allowed on the configured scope: " + target);
  }

  RequestConfig limited = get(server.url("/hop"));
  // With a limit of 0 the first redirect is already one too many (0 + 1 > 0). The error names
  // /hop, the address that answered with it.
  limited.max_redirections = 0;
  rid = requests.start(limited, scope.check());
  auto too_many = requests.send(*rid);
  ASSERT_FALSE(too_many);
  EXPECT_EQ(too_many.error(),
            "error sending request for url (" + server.url("/hop") + "): too many redirects");

  // Here the first address is the one refused, so start() itself answers the error and no id is
  // given out.
  auto outside = requests.start(get(server.url("/final", "127.0.0.1")), scope.check());
  ASSERT_FALSE(outside);
  EXPECT_EQ(outside.error(),
            "url not allowed on the configured scope: " + server.url("/final", "127.0.0.1"));
  // send() forgets the id when it reports a failure, so the refused requests leave nothing behind.
  EXPECT_EQ(requests.open_count(), 0u);
}

TEST(HttpFetch, CapsTheBodyAndRefusesAnUntrustedServer) {
  Server server;
  server.routes().Get("/big", [](const httplib::Request&, httplib::Response& res) {
    res.set_content(std::string(1 << 20, 'x'), "application/octet-stream");
  });
  server.start();
  ScopeFor scope(server);
  Options small = trusting(server);
  small.body_cap = 100000;
  Requests capped(small);
  auto rid = capped.start(get(server.url("/big")), scope.check());
  auto head = capped.send(*rid);
  ASSERT_TRUE(head) << head.error();
  std::size_t got = 0;
  std::string failure;
  // Bytes buffered before the cap was hit may be read first, so the failure can follow some
  // successful reads. The bound of 100 keeps a wrong result from looping without end.
  for (int i = 0; i < 100 && failure.empty(); ++i) {
    auto chunk = capped.read_body((*head)["rid"].get<std::int64_t>());
    if (!chunk) failure = chunk.error();
    if (chunk) got += chunk->bytes.size();
    ASSERT_FALSE(chunk && chunk->done) << "the whole body arrived past the cap";
  }
  EXPECT_EQ(failure, "the response body is larger than 100000 bytes");
  EXPECT_LE(got, 100000u);

  // No trust file this time. The handshake fails before a head exists, so the error comes from
  // send().
  Requests untrusting(Options{});
  rid = untrusting.start(get(server.url("/big")), scope.check());
  auto refused = untrusting.send(*rid);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "error sending request for url (" + server.url("/big") +
                                 "): the server's certificate is not trusted");
}

TEST(HttpFetch, CancelEndsTheRequestAndItsConnection) {
  // Declared before the server, because a handler writes to it and may still run while the server
  // shuts down.
  std::atomic<bool> stream_closed{false};
  Server server;
  server.routes().Get("/stream", [&](const httplib::Request&, httplib::Response& res) {
    res.set_chunked_content_provider("application/octet-stream",
                                     [&](size_t, httplib::DataSink& sink) {
                                       std::string piece(1024, 's');
                                       while (!server.stopping) {
                                         // The write fails once the client has closed the
                                         // connection, which is how the test learns that cancel()
                                         // reached the network. `stopping` lets the handler end
                                         // even if that does not happen.
                                         if (!sink.write(piece.data(), piece.size())) {
                                           stream_closed = true;
                                           return false;
                                         }
                                         std::this_thread::sleep_for(20ms);
                                       }
                                       sink.done();
                                       return true;
                                     });
  });
  server.routes().Get("/stall", [&](const httplib::Request&, httplib::Response& res) {
    // Holds the answer back for up to 10 seconds (1000 waits of 10 ms), far longer than the 200 ms
    // before the cancel.
    for (int i = 0; i < 1000 && !server.stopping; ++i) std::this_thread::sleep_for(10ms);
    res.set_content("late", "text/plain");
  });
  server.start();
  ScopeFor scope(server);
  Requests requests(trusting(server));

  // Cancelled while the page waits for the head.
  auto rid = requests.start(get(server.url("/stall")), scope.check());
  ASSERT_TRUE(rid);
  std::thread canceller([&] {
    // Gives send() time to start waiting. If the cancel came first the id would be gone, and
    // send() would answer `no web request with id` instead.
    std::this_thread::sleep_for(200ms);
    requests.cancel(*rid);
  });
  auto head = requests.send(*rid);
  // Joined before the ASSERT, since leaving the test with a joinable std::thread would end the
  // process.
  canceller.join();
  ASSERT_FALSE(head);
  EXPECT_EQ(head.error(), "Request cancelled");

  // Cancelled while the body streams: the connection closes and the id is gone.
  rid = requests.start(get(server.url("/stream")), scope.check());
  head = requests.send(*rid);
  ASSERT_TRUE(head) << head.error();
  auto body = (*head)["rid"].get<std::int64_t>();
  auto first = requests.read_body(body);
  ASSERT_TRUE(first);
  EXPECT_FALSE(first->done);
  requests.cancel(body);
  // The id goes away with the cancel, so the error is about an unknown body and not `Request
  // cancelled`.
  auto after = requests.read_body(body);
  ASSERT_FALSE(after);
  EXPECT_EQ(after.error(), "no response body with id " + std::to_string(body));
  // Polls for up to 10 seconds, since cancel() returns before the worker has closed the
  // connection.
  for (int i = 0; i < 500 && !stream_closed; ++i) std::this_thread::sleep_for(20ms);
  EXPECT_TRUE(stream_closed);
  EXPECT_EQ(requests.open_count(), 0u);
}

TEST(HttpFetch, ForgetsEndedRequestsThePageLeftUnreadOnceTheTableIsFull) {
  Server server;
  server.routes().Get("/small", [](const httplib::Request&, httplib::Response& res) {
    res.set_content("small", "text/plain");
  });
  server.start();
  ScopeFor scope(server);
  Options options = trusting(server);
  options.open_requests = 2;
  // An ended request counts as abandoned as soon as the clock has moved on since it was last asked
  // about.
  options.abandoned_after = 0ms;
  Requests requests(options);
  std::vector<std::int64_t> sent;
  for (int i = 0; i < 2; ++i) {
    auto rid = requests.start(get(server.url("/small")), scope.check());
    ASSERT_TRUE(rid) << rid.error();
    auto head = requests.send(*rid);  // the body is never read
    ASSERT_TRUE(head) << head.error();
    sent.push_back((*head)["rid"].get<std::int64_t>());
  }
  // While the bodies are still arriving nothing is dropped; once both requests have ended, a
  // new one takes their place.
  norva::Result<std::int64_t> third = norva::error("not tried");
  // Ended requests are cleared by start() and not in the background, so the test has to try again:
  // up to 200 times, 10 ms apart.
  for (int i = 0; i < 200 && !third; ++i) {
    third = requests.start(get(server.url("/small")), scope.check());
    if (!third) {
      EXPECT_EQ(third.error(), "too many web requests are open; read or cancel some first");
      std::this_thread::sleep_for(10ms);
    }
  }
  ASSERT_TRUE(third);
  EXPECT_FALSE(requests.read_body(sent[0]));
  auto head = requests.send(*third);
  ASSERT_TRUE(head) << head.error();
  EXPECT_EQ(read_all(requests, (*head)["rid"].get<std::int64_t>()).first, "small");
}

TEST(HttpFetch, ReadsThePagesClientConfig) {
  auto full = read_client_config(Json{{"clientConfig",
                                       {{"method", "patch"},
                                        {"url", "https://api.norva.app/v1/x"},
                                        {"headers", {{"a", "1"}, {"Host", "evil.test"}}},
                                        {"data", "text body"},
                                        {"connectTimeout", 5000},
                                        {"maxRedirections", 3}}}});
  ASSERT_TRUE(full) << full.error();
  EXPECT_EQ(full->method, "PATCH");
  EXPECT_EQ(full->headers, (std::vector<std::pair<std::string, std::string>>{{"a", "1"}}));
  EXPECT_EQ(full->body, "text body");
  EXPECT_EQ(full->connect_timeout_ms, 5000);
  EXPECT_EQ(full->max_redirections, 3);

  auto plain = read_client_config(Json{{"url", "https://api.norva.app/"}});
  ASSERT_TRUE(plain);
  EXPECT_EQ(plain->method, "GET");
  EXPECT_FALSE(plain->body);

  // Each config is wrong in one way, so the message shows which rule caught it. `{1, 256}` becomes
  // an array with a number too big for a byte, and `{{"k", "v"}}` an object, which is neither text
  // nor bytes.
  struct Case {
    Json config;
    const char* expected;
  } refused[] = {
      {Json{{"method", "GET"}}, "expected a url"},
      {Json{{"url", "https://a/"}, {"method", "CONNECT"}}, "the method CONNECT is not allowed"},
      {Json{{"url", "https://a/"}, {"method", "G ET"}}, "expected an HTTP method"},
      {Json{{"url", "https://a/"}, {"headers", {{"X-A", "1\r\nX-Injected: 1"}}}},
       "a header name or value is not valid"},
      {Json{{"url", "https://a/"}, {"headers", Json::array({Json::array({"Bad Name", "1"})})}},
       "a header name or value is not valid"},
      {Json{{"url", "https://a/"}, {"data", {1, 256}}}, "expected the data as bytes"},
      {Json{{"url", "https://a/"}, {"data", {{"k", "v"}}}}, "expected the data as bytes or text"},
  };
  for (const auto& c : refused) {
    auto result = read_client_config(Json{{"clientConfig", c.config}});
    ASSERT_FALSE(result) << c.config.dump();
    EXPECT_EQ(result.error(),
              std::string("invalid args `clientConfig` for command `fetch`: ") + c.expected);
  }
  // Bytes come out as 0 to 255, not as negative numbers, and the flag is the last element, so an
  // empty unfinished piece is just [0].
  EXPECT_EQ(chunk_json(Chunk{"\x01\xff", true}), Json::array({1, 255, 1}));
  EXPECT_EQ(chunk_json(Chunk{"", false}), Json::array({0}));
}

}  // namespace
}  // namespace http

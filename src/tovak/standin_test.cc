// The link against the checkout's own brain server, run by a JavaScript runtime from the machine:
// the real ready line, token check and envelopes, with failures scripted through its test hooks.

#include <gtest/gtest.h>

#include <chrono>
#include <sstream>
#include <thread>

#include "testing/env.h"
#include "testing/eventually.h"
#include "testing/result_text.h"
#include "testing/temp_home.h"
#include "tovak/call.h"
#include "tovak/link.h"
#include "tovak/which_node.h"

namespace tovak {
namespace {

using namespace std::chrono_literals;
using norva::Json;
using testing_support::eventually;
using testing_support::read_text;
using testing_support::result_text;
using testing_support::write_text;

std::filesystem::path server_script() {
  return std::filesystem::path(NORVA_SOURCE_DIR) / "tovak" / "server.js";
}

// Starts a real server for each test, with its data, hooks and journal under a temporary home, and
// shuts the link down afterwards.
class StandIn : public ::testing::Test {
 protected:
  void SetUp() override {
    node_ = brain::which_node();
    // A skip leaves `SetUp` at once and the test body does not run, but `TearDown` still does,
    // with `link_` null.
    if (!node_ || !std::filesystem::exists(server_script()))
      GTEST_SKIP() << "no runtime or no tovak/server.js";
    hooks_ = home_.path() / "hooks.json";
    journal_ = home_.path() / "journal.jsonl";
    // One failure for each operation the tests below call: an error text, a body that is not JSON,
    // an `ok` of the wrong type, a delay of 60 s and an exit of the process.
    write_text(hooks_, R"({
      "ask": {"error": "model is busy"},
      "dedup": {"raw": "not json", "status": 500, "contentType": "text/plain"},
      "inbox_list": {"raw": {"ok": "true", "data": 1}},
      "progress": {"delayMs": 60000},
      "bots_broker": {"exit": 3}
    })");
    // The child inherits the environment of the start.
    testing_support::ScopedEnv hooks{"NORVA_TOVAK_TEST", hooks_.string()};
    // Both variables are named objects so that they last to the end of `SetUp`, past `start`; a
    // temporary would be gone at the end of its own statement.
    testing_support::ScopedEnv journal{"NORVA_TOVAK_JOURNAL", journal_.string()};
    Link::Options options;
    // Short times, so that the crash test sees its restart soon.
    options.timing.watch_interval = 50ms;
    options.timing.backoff_unit = 10ms;
    // The callbacks hold `this`, so they may run only while the fixture lives; `node_` has a value
    // here because `SetUp` has returned otherwise.
    options.resolve = [this](const Environment&) {
      return ServerPaths{*node_, server_script().string()};
    };
    options.data_dir = [this] { return home_.path() / ".norva"; };
    link_ = Link::create(options);
    link_->start("2.0.0");
  }
  void TearDown() override {
    if (link_) link_->shutdown();
  }

  // Reads the journal as one JSON value a line and leaves out a line that does not parse, such as
  // one still being written.
  std::vector<Json> journal() {
    std::vector<Json> out;
    std::istringstream in(read_text(journal_));
    for (std::string line; std::getline(in, line);) {
      if (auto j = norva::parse_json(line)) out.push_back(*j);
    }
    return out;
  }

  testing_support::TempHome home_;
  std::optional<std::string> node_;
  std::filesystem::path hooks_;
  std::filesystem::path journal_;
  // Declared last, so it is released first, while the members its callbacks read still exist.
  std::shared_ptr<Link> link_;
};

TEST_F(StandIn, AnswersWithTheTokenOfItsReadyLine) {
  ASSERT_TRUE(link_->is_up());
  auto status = link_->call_timeout("status", Json::object(), 20);
  ASSERT_TRUE(status) << status.error();
  // The version is the one `SetUp` gave to `start`.
  EXPECT_EQ(status->value("version", Json()), "2.0.0");

  auto scope = link_->call_timeout("memory_store_get", Json::object(), 20);
  ASSERT_TRUE(scope) << scope.error();
  EXPECT_EQ(scope->value("dir", ""), (home_.path() / ".norva" / "memory-files").string());

  auto entries = journal();
  ASSERT_GE(entries.size(), 2u);
  EXPECT_EQ(entries[0].value("op", ""), "status");
  EXPECT_FALSE(entries[0].contains("refused"));
  // The journal shows that a token was sent without holding its text.
  EXPECT_EQ(entries[0]["headers"].value("authorization", ""), "[redacted]");

  // The token lives in memory only: not in the log the server's error output goes to.
  auto token = link_->endpoint()->token;
  EXPECT_EQ(read_text(link_->log_path()).find(token), std::string::npos);
  // The server's error output can reach the log later than the ready line reaches the link, so
  // this is polled.
  EXPECT_TRUE(eventually([&] {
    return read_text(link_->log_path()).find("tovak: listening on 127.0.0.1:") != std::string::npos;
  }));

  // A wrong token is refused by the server, and its text passes through.
  auto wrong = post(Endpoint{link_->endpoint()->port, "0000"}, "status", Json::object(), 5);
  EXPECT_FALSE(wrong);
}

TEST_F(StandIn, ScriptedFailuresGiveTheirTexts) {
  ASSERT_TRUE(link_->is_up());
  const std::string url = "http://127.0.0.1:" + std::to_string(link_->endpoint()->port);
  // `result_text` puts "error " before the message, which is why messages that begin with "error"
  // themselves show the word twice below.
  EXPECT_EQ(result_text(link_->call_timeout("ask", Json::object(), 20)), "error model is busy");
  EXPECT_EQ(result_text(link_->call_timeout("dedup", Json::object(), 20)),
            "error error decoding response body");
  // The scripted `ok` is the string "true", not the boolean, so the answer is no success even
  // though it carries `data`.
  EXPECT_EQ(result_text(link_->call_timeout("inbox_list", Json::object(), 20)),
            "error tovak error");
  auto begin = std::chrono::steady_clock::now();
  EXPECT_EQ(result_text(link_->call_timeout("progress", Json::object(), 1)),
            "error error sending request for url (" + url + "/progress)");
  // The one-second timeout, far from the minute the server holds the call.
  EXPECT_LT(std::chrono::steady_clock::now() - begin, 10s);
  EXPECT_EQ(result_text(link_->call_timeout("no_such_op", Json::object(), 20)),
            "error unknown operation: no_such_op");
  // A bots route that the route list does not hold is refused by its name.
  EXPECT_EQ(result_text(link_->call_timeout("bots_no_such_route", Json::object(), 20)),
            "error Unknown bots route bots_no_such_route.");
  EXPECT_TRUE(link_->is_up()) << "a failed call never marks the server down";
}

TEST_F(StandIn, ACrashMidCallIsRestartedAndAShutdownRefusesLaterCalls) {
  ASSERT_TRUE(link_->is_up());
  // A copy, because the restart replaces the link's endpoint and the checks below need the old
  // port and token.
  auto first = *link_->endpoint();
  const std::string url = "http://127.0.0.1:" + std::to_string(first.port);
  EXPECT_EQ(result_text(link_->call_timeout("bots_broker", Json::object(), 150)),
            "error error sending request for url (" + url + "/bots_broker)");
  // Both conditions are needed: before the crash is noticed `is_up` could still be true from the
  // first server.
  ASSERT_TRUE(eventually([&] { return link_->restarts() == 1 && link_->is_up(); }));
  auto second = *link_->endpoint();
  // Compares tokens and not ports, since the system may hand the new server the same port again.
  EXPECT_NE(second.token, first.token);
  EXPECT_TRUE(link_->call_timeout("status", Json::object(), 20));
  EXPECT_NE(
      read_text(link_->log_path()).find("[tovak] tovak exited unexpectedly (restart 1 of 12)\n"),
      std::string::npos);

  link_->shutdown();
  // A shutdown leaves `is_up` true, so it does not tell whether a call can succeed; the refusal
  // shows only in the call, whose text still names the last port.
  EXPECT_TRUE(link_->is_up());
  EXPECT_EQ(result_text(link_->call_timeout("status", Json::object(), 20)),
            "error error sending request for url (http://127.0.0.1:" + std::to_string(second.port) +
                "/status)");
}

}  // namespace
}  // namespace tovak

#pragma once

// For the tests of the forwarding rows: a brain server on loopback (cpp-httplib) that keeps every
// request as it arrived, and the link's calls relayed to it through the real HTTP call, so that a
// test sees the bytes a command sends and the reply it makes of what the server answers.

#include <gtest/gtest.h>
#include <httplib.h>

#include <chrono>
#include <map>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "brain/link.h"
#include "core/json.h"
#include "ipc/command.h"
#include "ipc/runners.h"
#include "testing/commands.h"
#include "tovak/call.h"

namespace commands::row_tests {

using norva::Json;

// What a command that needs the brain server answers while it is down.
inline const std::string kBrainOfflineRefusal = R"({"error":"brain_offline","ok":false})";

struct Request {
  std::string path;
  std::string authorization;
  std::string content_type;
  std::string body;
};

class RecordingServer {
 public:
  static constexpr std::string_view kToken = "tok-rows";

  RecordingServer() {
    server_.Post(R"(/(.*))", [this](const httplib::Request& req, httplib::Response& res) {
      std::string answer;
      {
        std::lock_guard lock(mutex_);
        requests_.push_back({req.path, req.get_header_value("Authorization"),
                             req.get_header_value("Content-Type"), req.body});
        auto found = answers_.find(req.path);
        answer = found == answers_.end() ? R"({"ok":true,"data":{"seen":true}})" : found->second;
      }
      res.set_content(answer, "application/json");
    });
    port_ = static_cast<std::uint16_t>(server_.bind_to_any_port("127.0.0.1"));
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ~RecordingServer() {
    server_.stop();
    thread_.join();
  }
  RecordingServer(const RecordingServer&) = delete;
  RecordingServer& operator=(const RecordingServer&) = delete;

  // The raw reply body for one operation from now on.
  void answer(const std::string& op, std::string raw) {
    std::lock_guard lock(mutex_);
    answers_["/" + op] = std::move(raw);
  }
  std::vector<Request> requests() {
    std::lock_guard lock(mutex_);
    return requests_;
  }
  void forget() {
    std::lock_guard lock(mutex_);
    requests_.clear();
  }

  // The link as the commands see it: up, each call a real POST here.
  brain::FakeServerForTesting link{
      true, [this](std::string_view op, const Json& body) {
        return tovak::post(tovak::Endpoint{port_, std::string(kToken)}, op, body, 5);
      }};

 private:
  httplib::Server server_;
  std::thread thread_;
  std::uint16_t port_ = 0;
  std::mutex mutex_;
  std::map<std::string, std::string> answers_;
  std::vector<Request> requests_;
};

// A registered command's answer to one call: "value <json>" or "reject <text>".
inline std::string call(std::string_view command, Json args) {
  const ipc::Command* found = ipc::Registry::global().find(command);
  if (!found) return "not registered";
  ipc::Payload payload =
      found->way == ipc::Way::task_no_args ? ipc::Payload{} : ipc::Payload::of(std::move(args));
  ipc::Reply reply = ipc::run_guarded(*found, payload);
  return reply.ok ? "value " + reply.value_json.str() : "reject " + reply.error;
}

using testing_support::invalid_args;

// One call and the exact body it must send, with the timeout it must wait when one is given.
struct SentBody {
  const char* command;
  Json args;
  std::string sent;
  std::optional<std::uint64_t> timeout = std::nullopt;
};

// Each call goes to its own operation's path with the token and the JSON content type, sends its
// body byte for byte (and waits its timeout), and answers the server's data.
inline void expect_bodies_sent(std::span<const SentBody> cases) {
  RecordingServer server;
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.command) + " " + c.args.dump());
    server.forget();
    server.link.calls.clear();
    EXPECT_EQ(call(c.command, c.args), R"(value {"seen":true})");
    auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].path, "/" + std::string(c.command));
    EXPECT_EQ(requests[0].authorization, "Bearer " + std::string(RecordingServer::kToken));
    EXPECT_EQ(requests[0].content_type, "application/json");
    EXPECT_EQ(requests[0].body, c.sent);
    ASSERT_EQ(server.link.calls.size(), 1u);
    if (c.timeout) {
      EXPECT_EQ(server.link.calls[0].timeout_seconds, *c.timeout);
    }
  }
}

// While the server is down the command answers `value <reply>` without making a call.
inline void expect_reply_while_down(std::string_view command, const Json& args,
                                    const std::string& reply) {
  brain::FakeServerForTesting down(false, nullptr);
  EXPECT_EQ(call(command, args), "value " + reply);
  EXPECT_TRUE(down.calls.empty());
}

// Whichever of `answers` the server gives, the command answers `value <reply>`.
inline void expect_reply_to_each(RecordingServer& server, const std::string& command,
                                 const Json& args, std::span<const std::string> answers,
                                 const std::string& reply) {
  for (const auto& answer : answers) {
    server.answer(command, answer);
    EXPECT_EQ(call(command, args), "value " + reply) << answer;
  }
}

// A call refused for its arguments, and what it must answer.
struct Refused {
  std::string command;
  Json args;
  std::string expected;
};

// Each call answers its refusal, and nothing reaches the server.
inline void expect_refused_before_sending(std::span<const Refused> cases) {
  RecordingServer server;
  for (const auto& c : cases) {
    EXPECT_EQ(call(c.command, c.args), c.expected) << c.command << " " << c.args.dump();
  }
  EXPECT_TRUE(server.requests().empty());
}

}  // namespace commands::row_tests

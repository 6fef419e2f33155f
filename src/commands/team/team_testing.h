#pragma once

// For the tables of the team-service rows. Each family of the team service is one file of rows in
// this folder (account.cc, teams.cc, ...) with a test beside it made of three tables: the bytes
// each call sends (`expect_sent`), each command's outline (`outline` against `guarded` or
// `unguarded`), and the refusals of bad arguments (`refusal`). Commands are called by name
// through the registry, against a recording brain server or a scripted one. `row_line` reads a
// row's own data, for a table of every row of a family.

#include <gtest/gtest.h>

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <variant>

#include "commands/frame.h"
#include "commands/rows_testing.h"
#include "tovak/ops.h"

namespace commands::team_tests {

using norva::Json;
using row_tests::call;
using row_tests::RecordingServer;

// What a team command answers while the brain server is down.
inline const std::string kUnavailable = R"({"ok":false,"unavailable":true})";

// One call and the exact bytes it must send.
struct Sent {
  const char* command;
  Json args;
  std::string body;
};

// Each call goes to its own operation's path with the token and the JSON content type, sends its
// body byte for byte, waits the operation's timeout, and answers the server's data unchanged.
inline void expect_sent(std::span<const Sent> cases, std::uint64_t timeout_s = 20) {
  RecordingServer server;
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.command) + " " + c.args.dump());
    server.forget();
    server.link.calls.clear();
    server.answer(c.command, R"({"ok":true,"data":{"z":[{"y":1,"X":2}],"Z":null}})");
    EXPECT_EQ(call(c.command, c.args), R"(value {"Z":null,"z":[{"X":2,"y":1}]})");
    auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].path, "/" + std::string(c.command));
    EXPECT_EQ(requests[0].authorization, "Bearer " + std::string(RecordingServer::kToken));
    EXPECT_EQ(requests[0].content_type, "application/json");
    EXPECT_EQ(requests[0].body, c.body);
    ASSERT_EQ(server.link.calls.size(), 1u);
    EXPECT_EQ(server.link.calls[0].timeout_seconds, timeout_s);
  }
}

// A command as the interface meets it, in one line: the operation and timeout of its call, what
// it answers while the server is down (and whether it tried a call then), and what it answers
// when the call fails with a text, with an empty text, or succeeds without data.
inline std::string outline(std::string_view command, const Json& args) {
  std::string out;
  {
    brain::FakeServerForTesting down(false, nullptr);
    std::string reply = call(command, args);
    out += "down " + reply + (down.calls.empty() ? " without a call" : " after a call");
  }
  for (std::string text : {"model is busy", ""}) {
    brain::FakeServerForTesting failing(
        true,
        [&](std::string_view, const Json&) -> norva::Result<Json> { return norva::error(text); });
    out += " | failed \"" + text + "\" " + call(command, args);
  }
  brain::FakeServerForTesting no_data(true, [](std::string_view, const Json&) { return Json(); });
  out += " | no data " + call(command, args);
  for (const auto& c : no_data.calls)
    out += " | " + c.op + " " + std::to_string(c.timeout_seconds) + "s";
  return out;
}

// The outline of a command that asks whether the server is up first and answers `fixed` both
// while it is down and when the call fails.
inline std::string guarded(std::string_view op, const std::string& fixed,
                           std::uint64_t timeout_s = 20) {
  return "down value " + fixed + " without a call | failed \"model is busy\" value " + fixed +
         " | failed \"\" value " + fixed + " | no data value null | " + std::string(op) + " " +
         std::to_string(timeout_s) + "s";
}

// The outline of a command that calls at once and passes a failed call's text on.
inline std::string unguarded(std::string_view op, std::uint64_t timeout_s = 20) {
  return R"(down value {"error":"tovak not running","ok":false} after a call)"
         R"( | failed "model is busy" value {"error":"model is busy","ok":false})"
         R"( | failed "" value {"error":"","ok":false} | no data value null | )" +
         std::string(op) + " " + std::to_string(timeout_s) + "s";
}

// What a call that is refused before anything is sent answers, and that nothing was sent.
inline std::string refusal(std::string_view command, const Json& args) {
  brain::FakeServerForTesting server(true, [](std::string_view, const Json&) { return Json(); });
  std::string reply = call(command, args);
  return server.calls.empty() ? reply : reply + " (and a call was made)";
}

// A call refused for one bad argument, its reply written without the leading
// "reject invalid args `" that every such reply shares.
struct BadArgs {
  const char* command;
  Json args;
  std::string expected;
};

// Each call answers "reject invalid args `" + its text, and nothing is sent.
inline void expect_refused(std::span<const BadArgs> cases) {
  for (const auto& c : cases) {
    EXPECT_EQ(refusal(c.command, c.args), "reject invalid args `" + c.expected) << c.command;
  }
}

// A registered row in one line, read from the row itself rather than from calls: its parameters
// as the command table writes them, the operation with its timeout, the shape and body, the reply
// while the server is down and the reply to a call that failed with the text "x".
inline std::string row_line(std::string_view name) {
  for (const auto& row : registered_rows()) {
    if (row->name != name) continue;
    const ipc::Command* command = ipc::Registry::global().find(name);
    if (!command) return std::string(name) + " is not registered";
    std::string line(name), separator;
    line += "(";
    for (const auto& p : command->params) {
      line += separator + p.key + ": " + p.type;
      separator = ", ";
    }
    std::string_view op = row->op.empty() ? row->name : row->op;
    auto timeout = tovak::timeout_of(op);
    line += ") -> " + std::string(op) + " " + (timeout ? std::to_string(*timeout) + "s" : "?");
    line += row->shape == Shape::guarded ? " guarded" : " unguarded";
    line += row->body ? ", own body" : ", plain body";
    if (row->down) {
      const auto* fixed = std::get_if<Json>(&*row->down);
      line += " | down " + (fixed ? fixed->dump() : std::string("made per call"));
    }
    line += " | failed ";
    if (!row->failed) {
      line += row->shape == Shape::guarded ? "as down" : "keeps the text";
    } else if (std::holds_alternative<SameAsDown>(*row->failed)) {
      line += "as down";
    } else if (std::holds_alternative<KeepError>(*row->failed)) {
      line += "keeps the text";
    } else {
      line += std::get<FailureReply>(*row->failed)("x").dump();
    }
    return line;
  }
  return std::string(name) + " has no row";
}

}  // namespace commands::team_tests

/*
 * Checks the two re-embedding commands through their replies, with a fake brain server in place of
 * the real one. Both must behave alike, so each test loops over the two names. A server that is
 * down or failing gives the fixed idle status; a good answer is passed on with at most one `data`
 * layer removed.
 */
#include <gtest/gtest.h>

#include <string>

#include "brain/link.h"
#include "core/json.h"
#include "ipc/command.h"
#include "testing/commands.h"

namespace commands {
namespace {

using brain::FakeServerForTesting;
using norva::Json;
using testing_support::reply_value;

// While the server is down no call is made; when it fails, exactly one is made and its error text
// is dropped.
TEST(ReembedCommands, IdleWhileDownOrFailingAndOnlyAnEmptyBodySent) {
  const Json idle{{"done", 0}, {"running", false}, {"total", 0}, {"unavailable", true}};
  for (std::string command : {"reembed_start", "reembed_status"}) {
    SCOPED_TRACE(command);
    {
      FakeServerForTesting down(false, nullptr);
      EXPECT_EQ(reply_value(command, Json::object()), idle);
      EXPECT_TRUE(down.calls.empty());
    }
    FakeServerForTesting broken(true, [](std::string_view, const Json&) -> norva::Result<Json> {
      return norva::error("operation timed out");
    });
    EXPECT_EQ(reply_value(command, Json{{"running", true}, {"root", "/r"}}), idle);
    ASSERT_EQ(broken.calls.size(), 1u);
    EXPECT_EQ(broken.calls[0].op, command);
    EXPECT_EQ(broken.calls[0].body, Json::object()) << "arguments are never passed on";
    EXPECT_EQ(broken.calls[0].timeout_seconds, 15u);
  }
}

// Only an object inside `data` is unwrapped, and only once: two layers leave one. An empty inner
// object still replaces the outer one, so `running` beside it is lost. A null, list or text in
// `data` leaves the whole answer as it came.
TEST(ReembedCommands, UnwrapOneInnerDataObject) {
  const Json counts{{"done", 12}, {"running", true}, {"total", 40}};
  const std::pair<Json, Json> cases[] = {
      {Json{{"data", counts}, {"ok", true}}, counts},
      {Json{{"data", Json{{"data", counts}}}}, Json{{"data", counts}}},
      {Json{{"data", Json::object()}, {"running", true}}, Json::object()},
      {Json{{"data", nullptr}, {"running", true}}, Json{{"data", nullptr}, {"running", true}}},
      {Json{{"data", Json::array({counts})}}, Json{{"data", Json::array({counts})}}},
      {Json{{"data", "text"}}, Json{{"data", "text"}}},
      {counts, counts},
      {Json(nullptr), Json(nullptr)},
      {Json::array({Json{{"data", counts}}}), Json::array({Json{{"data", counts}}})},
  };
  for (std::string command : {"reembed_start", "reembed_status"}) {
    for (const auto& [data, expected] : cases) {
      FakeServerForTesting up(
          true, [data](std::string_view, const Json&) -> norva::Result<Json> { return data; });
      EXPECT_EQ(reply_value(command, Json::object()), expected) << command << " " << data.dump();
    }
  }
}

}  // namespace
}  // namespace commands

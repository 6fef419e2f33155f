/*
 * Checks the call helpers against scripted servers, with no real one involved. Each test puts a
 * `FakeServerForTesting` on the stack where it needs one, runs the helpers, and compares both what
 * they return and what the fake recorded. The timeout and failure-text tests need no fake, since
 * those functions send nothing.
 */
#include "brain/link.h"

#include <gtest/gtest.h>

#include "core/panic.h"

namespace brain {
namespace {

// What each call for bodies doing local work gives when the server is down, when the call fails
// and when it goes through, with the operation table's timeout unless the call names one. (The
// forwarding rows' own shapes are commands/frame_test.cc's.)
TEST(Forward, EachShapeAnswersDownFailedAndDataItsOwnWay) {
  // A string that no scripted server answers, so an empty optional cannot be mistaken for data.
  const Json nothing("nothing");
  const Json data{{"nodes", Json::array()}};
  struct Shape {
    const char* name;
    std::function<Json(const Call&)> run;
    Json down, failed, passed;
  } shapes[] = {
      {"ask", [&](const Call& c) { return ask(c).value_or(nothing); }, nothing, nothing, data},
      {"ask_keyed nodes", [&](const Call& c) { return ask_keyed(c, "nodes").value_or(nothing); },
       nothing, nothing, data},
      {"ask_keyed edges", [&](const Call& c) { return ask_keyed(c, "edges").value_or(nothing); },
       nothing, nothing, nothing},
      {"server_call",
       [&](const Call& c) {
         auto reply = server_call(c);
         return reply ? reply.value() : failure(reply.error());
       },
       failure("tovak not running"), failure("boom"), data},
      {"entity_write", [&](const Call& c) { return entity_write(c); }, failure(kBrainNotRunning),
       failure("boom"), data},
  };
  for (const auto& shape : shapes) {
    SCOPED_TRACE(shape.name);
    {
      // The reply function is empty and would throw if invoked, so this also proves that a down
      // fake never reaches it, even for `server_call`, which makes no up-check.
      FakeServerForTesting down(false, nullptr);
      EXPECT_EQ(shape.run({"memory_graph"}), shape.down);
    }
    {
      FakeServerForTesting failing(true, [](std::string_view, const Json&) -> norva::Result<Json> {
        return norva::error("boom");
      });
      EXPECT_EQ(shape.run({"memory_graph"}), shape.failed);
    }
    // A new fake for each shape, so the single recorded call below belongs to this shape alone.
    FakeServerForTesting up(
        true, [&](std::string_view, const Json&) -> norva::Result<Json> { return data; });
    EXPECT_EQ(shape.run({"memory_graph", Json{{"a", 1}}}), shape.passed);
    ASSERT_EQ(up.calls.size(), 1u);
    EXPECT_EQ(up.calls[0].op, "memory_graph");
    EXPECT_EQ(up.calls[0].body, (Json{{"a", 1}}));
    // The call names no timeout, so the 20 seconds come from the operation table.
    EXPECT_EQ(up.calls[0].timeout_seconds, 20u);
  }
}

TEST(Forward, DownSendsNothingExceptWhereNoUpCheckIsMade) {
  FakeServerForTesting down(false, nullptr);
  EXPECT_FALSE(ask({"status"}));
  EXPECT_FALSE(ask_keyed({"status"}, "ok"));
  (void)entity_write({"status"});
  // Must come before the `server_call` below, which is recorded although the fake is down.
  EXPECT_TRUE(down.calls.empty());
  EXPECT_EQ(server_call({"status"}).error(), "tovak not running");
  EXPECT_EQ(down.calls.size(), 1u);
}

TEST(Forward, AFakeMadeInsideAnotherStandsInUntilItGoes) {
  FakeServerForTesting outer(false, nullptr);
  {
    FakeServerForTesting inner(
        true, [](std::string_view, const Json&) -> norva::Result<Json> { return Json(1); });
    EXPECT_EQ(ask({"status"}).value_or(Json(0)), Json(1));
    EXPECT_EQ(inner.calls.size(), 1u);
  }
  // With `inner` gone the down `outer` answers again, so `ask` falls back to 0 instead of the 1
  // seen inside.
  EXPECT_EQ(ask({"status"}).value_or(Json(0)), Json(0));
  (void)server_call({"status"});
  // The `ask` just above stopped at its up-check and the one in the block went to `inner`, so only
  // the direct `server_call` is counted.
  EXPECT_EQ(outer.calls.size(), 1u);
}

TEST(Forward, TimeoutComesFromTheTableUnlessTheCallNamesOne) {
  EXPECT_EQ(timeout_for({"ask"}), 180u);
  EXPECT_EQ(timeout_for({"memories_list", Json::object(), 60}), 60u);
  EXPECT_THROW(timeout_for({"no_such_operation"}), norva::Panic);
}

TEST(EntityWrite, FailureTextsBecomeMessagesTheUserCanActOn) {
  const std::string busy(kBrainBusy);
  // The first six texts each contain a busy mark. "Timed Out" and "connection refused" differ from
  // the marks only in case and pass unchanged, as do a decoding error, a server's own message and
  // an empty text.
  const std::pair<std::string, std::string> cases[] = {
      {"operation timed out", busy},
      {"timeout waiting for the model", busy},
      {"error sending request for url (http://127.0.0.1:1/entity_merge)", busy},
      {"Connection refused", busy},
      {"connection closed before message completed", busy},
      {"channel closed", busy},
      {"Timed Out", "Timed Out"},
      {"connection refused", "connection refused"},
      {"error decoding response body", "error decoding response body"},
      {"Entity not found.", "Entity not found."},
      {"", ""},
  };
  for (const auto& [text, shown] : cases) {
    EXPECT_EQ(entity_write_failure(text), (Json{{"error", shown}, {"ok", false}})) << text;
  }
}

}  // namespace
}  // namespace brain

/*
 * Checks that the onboarding, report and shared memory commands hand their values on unchanged,
 * answer a fixed reply when the server is down or the call fails, and refuse a call with a missing
 * key. The tables hold the arguments and what is expected of them, and the shared team helpers run
 * the calls. A key must be present, but its value may be null or of another kind.
 */
#include <gtest/gtest.h>

#include "commands/team/team_testing.h"

namespace commands {
namespace {

using namespace team_tests;

TEST(DeviceCommands, SendEveryValueAsGiven) {
  // A stage of 3 and sources of "none" pass because these rows check that a key is there, not what
  // it holds. The status and reset rows declare no arguments, so what they are given is ignored,
  // even a list in place of an object, and the body is "{}".
  const Sent cases[] = {
      {"onboarding_stage_set", {{"stage", "access:waiting"}}, R"({"stage":"access:waiting"})"},
      {"onboarding_stage_set", {{"stage", nullptr}}, R"({"stage":null})"},
      {"onboarding_stage_set", {{"stage", 3}}, R"({"stage":3})"},
      {"client_event_report",
       {{"event", "onboarding.skip"}, {"stage", "linkedin"}, {"props", {{"researched", true}}}},
       R"({"event":"onboarding.skip","props":{"researched":true},"stage":"linkedin"})"},
      {"client_event_report",
       {{"event", "onboarding.website"}, {"stage", nullptr}, {"props", nullptr}},
       R"({"event":"onboarding.website","props":null,"stage":null})"},
      {"client_sources_report",
       {{"sources",
         {{{"key", "aiapp:x"}, {"connected", false}, {"itemCount", 0}, {"category", "aiapp"}}}}},
       R"({"sources":[{"category":"aiapp","connected":false,"itemCount":0,"key":"aiapp:x"}]})"},
      {"client_sources_report", {{"sources", "none"}}, R"({"sources":"none"})"},
      {"multidevice_status", {{"choice", "unified"}}, "{}"},
      {"multidevice_reset", Json::array({1}), "{}"},
  };
  expect_sent(cases);
  // Kept apart from the list above because choosing waits 75 seconds.
  const Sent choices[] = {
      {"multidevice_choose", {{"choice", "separate"}}, R"({"choice":"separate"})"},
      {"multidevice_choose", {{"choice", "both"}}, R"({"choice":"both"})"},
      {"multidevice_choose", {{"choice", nullptr}}, R"({"choice":null})"},
  };
  expect_sent(choices, 75);
}

TEST(DeviceCommands, AnswerTheirFixedReplyWhenDownOrFailedAndDropTheText) {
  const struct {
    const char* command;
    Json args;
    // Cases that name just a command and its arguments get these defaults; the status row has its
    // own reply and the choose row its own wait.
    std::string fixed = kUnavailable;
    std::uint64_t timeout_s = 20;
  } cases[] = {
      {"onboarding_stage_set", {{"stage", "ai"}}},
      {"client_event_report", {{"event", "e"}, {"stage", nullptr}, {"props", nullptr}}},
      {"client_sources_report", {{"sources", Json::array()}}},
      {"multidevice_status", Json::object(),
       R"({"ok":false,"shouldPrompt":false,"unavailable":true})"},
      {"multidevice_choose", {{"choice", "unified"}}, kUnavailable, 75},
      {"multidevice_reset", Json::object()},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(outline(c.command, c.args), guarded(c.command, c.fixed, c.timeout_s)) << c.command;
  }
}

TEST(DeviceCommands, RefuseTheFirstMissingKeyInReadingOrder) {
  const std::string bad = "reject invalid args `";
  // With `event` alone, both `stage` and `props` are missing and `stage` is named, being declared
  // first. A null counts as present, so the second case moves on to `props`. Key names are matched
  // by exact case: "Stage" does not stand for `stage`.
  const struct {
    const char* command;
    Json args;
    const char* key;
  } cases[] = {
      {"client_event_report", {{"event", "e"}}, "stage"},
      {"client_event_report", {{"event", "e"}, {"stage", nullptr}}, "props"},
      {"client_event_report", {{"props", nullptr}, {"stage", nullptr}}, "event"},
      {"onboarding_stage_set", {{"Stage", "ai"}}, "stage"},
      {"client_sources_report", Json::object(), "sources"},
      {"multidevice_choose", Json::object(), "choice"},
  };
  for (const auto& c : cases) {
    std::string command = c.command;
    EXPECT_EQ(refusal(c.command, c.args), bad + c.key + "` for command `" + command +
                                              "`: command " + command + " missing required key " +
                                              c.key);
  }
}

}  // namespace
}  // namespace commands

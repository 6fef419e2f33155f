/*
 * Checks the dictation commands with tables handed to the shared row helpers, from three sides:
 * the exact body and timeout sent to the server, the fixed reply when the server is down or fails,
 * and the refusal of mistyped arguments before anything is sent. A new command or argument needs a
 * row in each table that applies to it.
 */
#include <gtest/gtest.h>

#include "commands/rows_testing.h"

namespace commands {
namespace {

using norva::Json;
using namespace row_tests;

// The last number of a row is the timeout: 600 for the import, 20 for the others. An argument the
// command does not declare, such as `x`, is left out of the body.
TEST(DictationCommands, SendTheirBodiesByteForByteWithTheirTimeouts) {
  // Null counts as absent, so a null `enabled` gives true and a null `mode` gives "commit". Other
  // values go out unchanged: 0 and -2 days are not clamped, and an empty `mode` stays empty.
  const SentBody cases[] = {
      {"dictation_status", {{"x", 1}}, "{}", 20},
      {"dictation_detect", Json::object(), "{}", 20},
      // The two flags default in opposite ways.
      {"dictation_set_auto", Json::object(), R"({"enabled":true})", 20},
      {"dictation_set_auto", {{"enabled", nullptr}}, R"({"enabled":true})", 20},
      {"dictation_set_auto", {{"enabled", false}}, R"({"enabled":false})", 20},
      {"dictation_set_cadence", Json::object(), R"({"days":null})", 20},
      {"dictation_set_cadence", {{"days", 7}}, R"({"days":7})", 20},
      {"dictation_set_cadence", {{"days", 0}}, R"({"days":0})", 20},
      {"dictation_set_cadence", {{"days", -2}}, R"({"days":-2})", 20},
      {"dictation_import",
       {{"source", "willow"}},
       R"({"force":false,"limit":null,"mode":"commit","source":"willow"})",
       600},
      {"dictation_import",
       {{"source", " Other "}, {"mode", ""}, {"limit", 3}, {"force", true}},
       R"({"force":true,"limit":3,"mode":"","source":" Other "})",
       600},
      {"dictation_import",
       {{"source", "wisprflow"}, {"mode", nullptr}, {"force", nullptr}},
       R"({"force":false,"limit":null,"mode":"commit","source":"wisprflow"})",
       600},
  };
  expect_bodies_sent(cases);
}

TEST(DictationCommands, DownAndFailedGiveTheSameFixedReplyAndDropTheText) {
  const std::pair<const char*, std::string> cases[] = {
      {"dictation_status",
       R"({"auto":false,"cadenceDays":1,"lastSyncAt":null,"nextDueAt":null,"sources":{}})"},
      {"dictation_detect", R"({"willow":{"found":false,"label":"Willow Voice","noteCount":0},)"
                           R"("wisprflow":{"found":false,"label":"Wispr Flow","noteCount":0}})"},
      {"dictation_set_auto", kBrainOfflineRefusal},
      {"dictation_set_cadence", kBrainOfflineRefusal},
      {"dictation_import", kBrainOfflineRefusal},
  };
  // One set of arguments serves every command: the import requires `source`, and the others take
  // no notice of it.
  const Json args{{"source", "willow"}};
  for (const auto& [command, fixed] : cases) {
    SCOPED_TRACE(command);
    expect_reply_while_down(command, args, fixed);
    RecordingServer server;
    // Three ways to fail: a stated error, an `ok` of 1 where true is wanted, and an empty answer.
    // Each must give the same reply as a server that is down.
    const std::string failures[] = {R"({"ok":false,"error":"history is locked"})",
                                    R"({"ok":1,"data":[]})", ""};
    expect_reply_to_each(server, command, args, failures, fixed);
    // On success only `data` is passed on, whatever its kind; here a mixed array with a null in
    // it.
    server.answer(command, R"({"ok":true,"data":[1,"two",null]})");
    EXPECT_EQ(call(command, args), R"(value [1,"two",null])");
  }
}

TEST(DictationCommands, MistypedArgumentsAreRefusedBeforeAnythingIsSent) {
  // Arguments are read in declared order, so a bad `mode` without a `source` reports the missing
  // `source`. Nothing is converted: 1.5 is not cut to 1, nor is "7" read as a number. Null is
  // refused for `source`, which has no default to fall back on.
  const Refused cases[] = {
      {"dictation_set_auto",
       {{"enabled", 0}},
       invalid_args("enabled", "dictation_set_auto", "invalid type: integer, expected a boolean")},
      {"dictation_set_cadence",
       {{"days", 1.5}},
       invalid_args("days", "dictation_set_cadence", "invalid type: floating point, expected i64")},
      {"dictation_set_cadence",
       {{"days", "7"}},
       invalid_args("days", "dictation_set_cadence", "invalid type: string, expected i64")},
      {"dictation_import", Json::object(),
       invalid_args("source", "dictation_import",
                    "command dictation_import missing required key source")},
      // Only the first failure is reported.
      {"dictation_import",
       {{"mode", 5}},
       invalid_args("source", "dictation_import",
                    "command dictation_import missing required key source")},
      {"dictation_import",
       {{"source", nullptr}},
       invalid_args("source", "dictation_import", "invalid type: null, expected a string")},
      {"dictation_import",
       {{"source", "willow"}, {"mode", 5}},
       invalid_args("mode", "dictation_import", "invalid type: integer, expected a string")},
      {"dictation_import",
       {{"source", "willow"}, {"limit", 2.5}},
       invalid_args("limit", "dictation_import", "invalid type: floating point, expected i64")},
      {"dictation_import",
       {{"source", "willow"}, {"force", "no"}},
       invalid_args("force", "dictation_import", "invalid type: string, expected a boolean")},
  };
  expect_refused_before_sending(cases);
}

}  // namespace
}  // namespace commands

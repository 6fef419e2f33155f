/*
 * Runs the memory-building commands by name against a fake brain server and checks both what goes
 * out and what comes back. A table gives the arguments, operation, body, timeout and fixed
 * replies; one test plays its rows with the server down, failing and answering. The other tests
 * cover the commands with a decision of their own: the message a failed build shows, the closed
 * list of control words, and the key that re-extraction data must hold. A fresh fake is made for
 * each case, so the calls it recorded belong to that case alone.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "brain/link.h"
#include "core/json.h"
#include "core/text.h"
#include "ipc/command.h"
#include "testing/commands.h"

namespace commands {
namespace {

using brain::FakeServerForTesting;
using norva::Json;
using testing_support::answering;
using testing_support::failing;
using testing_support::reply_value;

const Json kBuildUnavailable{{"unavailable", true}};

// One forwarded call each: what goes out, and what comes back while the server is down or the
// call fails (the same object, unless `failed` says otherwise).
struct BuildingForward {
  std::string command;
  Json args;
  // Not always the command's name: `tovak_progress` goes out as `progress`, and
  // `memories_build_control` with "status" as `memories_build_status`.
  std::string op;
  Json body;
  // In seconds. The registrations name no timeout, so a changed limit for one of these operations
  // shows up only by comparison with these rows.
  std::uint64_t timeout;
  Json offline;
  // Set for `build_memories` alone, whose failure reply adds the server's error as `detail` and
  // picks its message from it.
  std::optional<Json> failed = std::nullopt;
};

// A command has several rows where the form of its argument matters. For `build_retry_failed`, an
// absent root and a null root both go out as null, while "" stays "": the server can tell "no
// root" from "empty root".
std::vector<BuildingForward> building_forwards() {
  const Json files_offline{{"error", "brain_offline"},
                           {"filesIndexed", 0},
                           {"filesPending", 0},
                           {"filesWithMemories", 0},
                           {"lastMemoryAt", nullptr},
                           {"memories", 0},
                           {"ok", false},
                           {"unavailable", true}};
  // Two rows guard what must not happen on the way: " /r " keeps its spaces, so a root is not
  // trimmed, and the argument `ignored` of `reextract_status` must not turn up in the body.
  return {
      {"build_memories",
       {{"root", "/home/u"}},
       "memories_build",
       {{"root", "/home/u"}},
       30,
       {{"error",
         "The local AI brain is offline, so memories cannot be extracted. Turn on the Norva "
         "brain (it runs the extraction locally via Ollama), then try again."},
        {"unavailable", true}},
       Json{{"detail", "boom"},
            {"error",
             "Could not build memories right now. The local AI brain returned an error; check "
             "that Ollama is running and try again."},
            {"unavailable", true}}},
      {"build_rebuild_all",
       {{"root", ""}},
       "build_rebuild_all",
       {{"root", ""}},
       30,
       {{"error", "The local AI brain is offline. Turn it on, then rebuild."},
        {"unavailable", true}}},
      {"build_retry_failed",
       Json::object(),
       "build_retry_failed",
       {{"root", nullptr}, {"transientOnly", true}},
       30,
       {{"error", "The local AI brain is offline. Turn it on, then retry."},
        {"unavailable", true}}},
      {"build_retry_failed",
       {{"root", nullptr}},
       "build_retry_failed",
       {{"root", nullptr}, {"transientOnly", true}},
       30,
       {{"error", "The local AI brain is offline. Turn it on, then retry."},
        {"unavailable", true}}},
      {"build_retry_failed",
       {{"root", ""}},
       "build_retry_failed",
       {{"root", ""}, {"transientOnly", true}},
       30,
       {{"error", "The local AI brain is offline. Turn it on, then retry."},
        {"unavailable", true}}},
      {"build_scan_new",
       {{"root", " /r "}},
       "build_scan_new",
       {{"root", " /r "}},
       120,
       {{"error", "The local AI brain is offline, so notes cannot be scanned right now."},
        {"unavailable", true}}},
      {"memories_build_control",
       {{"op", "status"}},
       "memories_build_status",
       Json::object(),
       20,
       {{"status", {{"phase", "idle"}}}, {"unavailable", true}}},
      {"build_coverage",
       Json::object(),
       "build_coverage",
       {{"root", nullptr}},
       20,
       kBuildUnavailable},
      {"build_coverage",
       {{"root", "/r"}},
       "build_coverage",
       {{"root", "/r"}},
       20,
       kBuildUnavailable},
      {"files_status", {{"root", nullptr}}, "files_status", {{"root", nullptr}}, 20, files_offline},
      {"files_status", {{"root", ""}}, "files_status", {{"root", ""}}, 20, files_offline},
      {"source_states",
       {{"folder", ""}},
       "source_states",
       {{"folder", ""}},
       20,
       {{"folder", ""}, {"states", Json::object()}}},
      {"source_states",
       {{"folder", "/n/a"}},
       "source_states",
       {{"folder", "/n/a"}},
       20,
       {{"folder", "/n/a"}, {"states", Json::object()}}},
      {"reextract_status",
       {{"ignored", 1}},
       "reextract_status",
       Json::object(),
       20,
       {{"localCount", 0}, {"total", 0}}},
      {"tovak_progress",
       Json::object(),
       "progress",
       Json::object(),
       20,
       {{"dedup", nullptr}, {"index", nullptr}, {"memories", nullptr}}},
  };
}

TEST(BuildingCommands, ForwardOneCallAndAnswerFixedRepliesWhileDownOrFailing) {
  // Data that itself looks like a failure still passes whole; it holds `localCount` so that
  // the one command that checks a key takes it too.
  const Json data{{"error", "the server's own"}, {"localCount", nullptr}, {"unavailable", true}};
  for (const auto& f : building_forwards()) {
    SCOPED_TRACE(f.command + " " + f.args.dump());
    {
      // The handler can be null because a server that is down must never be asked.
      FakeServerForTesting down(false, nullptr);
      EXPECT_EQ(reply_value(f.command, f.args), f.offline);
      EXPECT_TRUE(down.calls.empty()) << "nothing is sent while the server is down";
    }
    {
      FakeServerForTesting broken(true, failing("boom"));
      // Rows without a `failed` reply expect the offline one again: `build_coverage` gives
      // {"unavailable": true} both when down and on "boom".
      EXPECT_EQ(reply_value(f.command, f.args), f.failed.value_or(f.offline));
      EXPECT_EQ(broken.calls.size(), 1u) << "a failed call is not retried";
    }
    FakeServerForTesting up(true, answering(data));
    EXPECT_EQ(reply_value(f.command, f.args), data);
    // Must stop the test on a mismatch, since the lines below index `calls[0]`, which an empty
    // list does not have.
    ASSERT_EQ(up.calls.size(), 1u);
    EXPECT_EQ(up.calls[0].op, f.op);
    EXPECT_EQ(up.calls[0].body, f.body);
    EXPECT_EQ(up.calls[0].timeout_seconds, f.timeout);
  }
}

// Each error is played as a failed build; it must come back unchanged in `detail`, beside the
// chosen sentence in `error`. Near misses get the general text: "mod el" is broken by its space,
// "ÖLLAMA" lowers to "öllama", and full-width letters stay full-width, so none of them holds the
// plain ASCII word.
TEST(BuildingCommands, AFailedBuildNamesTheModelWhenTheErrorDoes) {
  const std::string model =
      "Memory building needs Ollama running with a chat model. Start Ollama (and pull "
      "llama3.2:3b), then try again.";
  const std::string general =
      "Could not build memories right now. The local AI brain returned an error; check that "
      "Ollama is running and try again.";
  // The second member points at one of the two strings above, so a row's expected class can be
  // told by address as well as by text.
  const std::pair<std::string, const std::string*> cases[] = {
      {"Ollama is not running", &model},
      {"MODEL not found", &model},
      {"no models pulled", &model},
      {"oLLaMa: 404", &model},
      {"Σ ΟΛΛΑΜΑ then ollama", &model},
      {"İ MODEL", &model},
      {"operation timed out", &general},
      {"error sending request for url (http://127.0.0.1:4312/memories_build)", &general},
      {"mod el", &general},
      {"ÖLLAMA", &general},
      {"Modèle introuvable", &general},
      {"ＭＯＤＥＬ", &general},
      {"", &general},
  };
  for (const auto& [error, expected] : cases) {
    SCOPED_TRACE(error);
    // The rule is stated over a Unicode lower-casing; the answer must not depend on that choice.
    std::string unicode = norva::lowercase(error);
    bool by_unicode =
        unicode.find("ollama") != std::string::npos || unicode.find("model") != std::string::npos;
    // Compares addresses, not text. It checks the table itself: a full Unicode lowering must sort
    // the row the same way as the ASCII lowering in the command. For "Modèle introuvable" both
    // find no "model", because è is not e.
    EXPECT_EQ(by_unicode, expected == &model);

    FakeServerForTesting up(true, failing(error));
    EXPECT_EQ(reply_value("build_memories", {{"root", "/home/u"}}),
              (Json{{"detail", error}, {"error", *expected}, {"unavailable", true}}));
  }
}

// A disk that refused the brain's write is said in the brain's words, even where they name no
// model: the data folder read-only or full is no fault of Ollama.
TEST(BuildingCommands, AFailedBuildOnARefusingDiskSaysSoInTheBrainsWords) {
  // The third error contains "model", so it passes only while the disk prefixes are tested before
  // the search for a model's name; the other order would answer with the advice to start Ollama.
  for (std::string error : {
           "The disk is read-only, so Norva could not save build-state.json.",
           "There is no room left on the disk, so Norva could not save memories.json. Free some "
           "space and try again.",
           "The disk failed while Norva was saving the model settings, so the earlier copy was "
           "kept.",
       }) {
    SCOPED_TRACE(error);
    FakeServerForTesting up(true, failing(error));
    EXPECT_EQ(reply_value("build_memories", {{"root", "/home/u"}}),
              (Json{{"detail", error}, {"error", error}, {"unavailable", true}}));
  }
}

// The words are spelled out again here instead of being taken from the command's own list, so one
// dropped or altered there fails this test.
TEST(BuildingCommands, ControlSendsOnlyTheEightWordsAsTheyStand) {
  for (std::string op :
       {"pause", "resume", "cancel", "status", "snooze", "approve", "mode_ask", "mode_auto"}) {
    // The phase "running" differs from the command's fallback "idle", so a match shows that the
    // server's data came through.
    FakeServerForTesting up(true, answering(Json{{"status", {{"phase", "running"}}}}));
    EXPECT_EQ(reply_value("memories_build_control", {{"op", op}}),
              (Json{{"status", {{"phase", "running"}}}}));
    ASSERT_EQ(up.calls.size(), 1u);
    EXPECT_EQ(up.calls[0].op, "memories_build_" + op);
    // The word travels in the operation's name alone; nothing of it is repeated in the body.
    EXPECT_EQ(up.calls[0].body, Json::object());
  }
  const Json unknown{{"error", "unknown memory-build op"}, {"unavailable", true}};
  // These are near misses of real words: case, spaces, a hyphen, a newline and the empty string
  // all count. The explicit length 7 keeps the NUL and the "x" after it; without it the string
  // would end at "pause" and be an accepted word.
  for (std::string op : {std::string("Pause"), std::string(" pause"), std::string("pause "),
                         std::string("mode-auto"), std::string(), std::string("build"),
                         std::string("status\n"), std::string("pause\0x", 7)}) {
    SCOPED_TRACE(op);
    // The word is checked before the server is asked, so a server that is down changes nothing:
    // the reply is still the unknown-word error, not the idle phase.
    for (bool is_up : {true, false}) {
      FakeServerForTesting server(is_up, answering(Json::object()));
      EXPECT_EQ(reply_value("memories_build_control", {{"op", op}}), unknown);
      EXPECT_TRUE(server.calls.empty());
    }
  }
}

TEST(BuildingCommands, ReextractKeepsOnlyDataThatHoldsLocalCount) {
  const Json offline{{"localCount", 0}, {"total", 0}};
  // What counts is that the data is an object with the key, not what the key holds: a null
  // `localCount` passes, and extra keys are kept. An array around such an object, or the bare
  // string "localCount", gets the offline reply instead.
  const std::pair<Json, Json> cases[] = {
      {Json{{"localCount", nullptr}}, Json{{"localCount", nullptr}}},
      {Json{{"localCount", 4}, {"total", 9}, {"extra", "kept"}},
       Json{{"localCount", 4}, {"total", 9}, {"extra", "kept"}}},
      {Json{{"total", 9}}, offline},
      {Json(nullptr), offline},
      {Json::array({Json{{"localCount", 1}}}), offline},
      {Json("localCount"), offline},
      {Json(3), offline},
  };
  for (const auto& [data, expected] : cases) {
    FakeServerForTesting up(true, answering(data));
    EXPECT_EQ(reply_value("reextract_status", Json::object()), expected) << data.dump();
  }
}

}  // namespace
}  // namespace commands

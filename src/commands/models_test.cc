/*
 * Checks the model commands and the brain switch against a fake brain server that records each
 * call. A shared table drives the plain forwarders through three situations: server down, call
 * failed and data returned. Separate tests cover the commands with their own rules: `brain_set`
 * writes a file before it asks, `cloud_test` calls even when the server is down, and
 * `local_models_set` falls back in two steps. Replies are mostly compared as JSON text, so the
 * expected strings list their keys in sorted order.
 */
#include "commands/models.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "brain/link.h"
#include "brain/views.h"
#include "ipc/command.h"
#include "testing/commands.h"
#include "testing/temp_home.h"

namespace commands {
namespace {

using brain::FakeServerForTesting;
using testing_support::answering;
using testing_support::failing;
using testing_support::parsed;
using testing_support::reply_text;
using testing_support::TempHome;

// Taken from the view function itself, so these tests pin which fallback is used and not its
// contents.
const std::string kOfflineModels = brain::offline_local_models().dump();

// One forwarded command with the call it must produce and its two fallback replies. `name` and
// `op` are separate because a command may forward under another operation name.
struct ModelForward {
  const char* name;
  Json args;
  const char* op;
  Json body;
  std::uint64_t timeout;
  std::string down;    // the reply while the server is down
  std::string failed;  // the reply when the call fails with "connection refused"
};

// `openrouter_test` answers this both when the server is down and when the call fails, so the real
// error text is lost on purpose in the second case.
const std::string kModelsNotRunning =
    R"({"error":"The brain is not running. Start it and try again.","ok":false})";
const std::string kNotStarted = R"({"installed":null,"running":false,"unavailable":true})";

// The rows shared by the three table tests below. In most of them `down` and `failed` are equal,
// as the fixed reply also covers a failed call. `stt_token` is the exception: its failed reply
// carries the server's error and has no `unavailable` key. The two `ollama_set_host` rows show
// that blanks around the host and an empty host are forwarded untouched. `cloud_test` is left out
// because it calls even while the server is down.
std::vector<ModelForward> model_forwards() {
  // The message is spliced into JSON text without escaping, which works only while it holds no
  // double quote, backslash or control character.
  const std::string install_down =
      R"({"completed":0,"ollamaInstalled":false,"percent":0,"state":"no-ollama","status":")" +
      ollama_install_message() + R"(","total":0,"tovak":false})";
  return {
      {"cloud_status", Json::object(), "cloud_status", Json::object(), 15,
       R"({"aiMode":"local","cloudEmbedModel":null,"cloudModel":null,"cloudProvider":"openrouter","hasKey":false,"keyHint":null,"unavailable":true})",
       R"({"aiMode":"local","cloudEmbedModel":null,"cloudModel":null,"cloudProvider":"openrouter","hasKey":false,"keyHint":null,"unavailable":true})"},
      {"cloud_models", Json::object(), "cloud_models", Json::object(), 30,
       R"({"chat":[],"embed":[],"unavailable":true})",
       R"({"chat":[],"embed":[],"unavailable":true})"},
      {"openrouter_test", Json::object(), "openrouter_test", Json::object(), 30, kModelsNotRunning,
       kModelsNotRunning},
      {"stt_token", Json::object(), "stt_token", Json::object(), 20,
       R"({"error":"Norva is still starting up. Try again in a moment.","ok":false,"unavailable":true})",
       R"({"error":"connection refused","ok":false})"},
      {"ollama_ensure_running", Json::object(), "ollama_ensure_running", Json::object(), 20,
       kNotStarted, kNotStarted},
      {"lmstudio_ensure_running", Json::object(), "lmstudio_ensure_running", Json::object(), 20,
       kNotStarted, kNotStarted},
      {"ollama_get_host", Json::object(), "ollama_get_host", Json::object(), 20,
       R"({"configured":null,"host":"http://127.0.0.1:11434","running":false,"unavailable":true})",
       R"({"configured":null,"host":"http://127.0.0.1:11434","running":false,"unavailable":true})"},
      {"ollama_set_host",
       {{"host", " http://10.0.0.2:11434 "}},
       "ollama_set_host",
       {{"host", " http://10.0.0.2:11434 "}},
       20,
       R"({"configured":null,"host":"http://127.0.0.1:11434","unavailable":true})",
       R"({"configured":null,"host":"http://127.0.0.1:11434","unavailable":true})"},
      {"ollama_set_host",
       {{"host", ""}},
       "ollama_set_host",
       {{"host", ""}},
       20,
       R"({"configured":null,"host":"http://127.0.0.1:11434","unavailable":true})",
       R"({"configured":null,"host":"http://127.0.0.1:11434","unavailable":true})"},
      {"ollama_diagnose", Json::object(), "ollama_diagnose", Json::object(), 15,
       R"({"status":"unknown","unavailable":true})", R"({"status":"unknown","unavailable":true})"},
      {"local_models_status", Json::object(), "local_models_status", Json::object(), 15,
       kOfflineModels, kOfflineModels},
      {"brain_download_start", Json::object(), "brain_download_start", Json::object(), 30,
       install_down, install_down},
      {"brain_download_status", Json::object(), "brain_download_status", Json::object(), 20,
       R"({"completed":0,"percent":0,"state":"idle","status":"","total":0,"tovak":false})",
       R"({"completed":0,"percent":0,"state":"idle","status":"","total":0,"tovak":false})"},
      {"brain_download_cancel", Json::object(), "brain_download_cancel", Json::object(), 20,
       R"({"state":"idle","status":"Cancelled","tovak":false})",
       R"({"state":"idle","status":"Cancelled","tovak":false})"},
  };
}

TEST(ModelCommands, DownSendsNothingAndAnswersTheFixedReply) {
  for (const auto& c : model_forwards()) {
    // The scripted answer "never" would show up in the reply if a command used it in spite of the
    // server being down.
    FakeServerForTesting down(false, answering(Json("never")));
    EXPECT_EQ(reply_text(c.name, c.args), c.down) << c.name;
    EXPECT_TRUE(down.calls.empty()) << c.name;
  }
}

TEST(ModelCommands, FailedCallAnswersItsReplyAfterOneCall) {
  for (const auto& c : model_forwards()) {
    FakeServerForTesting refusing(true, failing("connection refused"));
    EXPECT_EQ(reply_text(c.name, c.args), c.failed) << c.name;
    // Exactly one call means a failure is not retried. The ASSERT also guards the index into
    // `calls` on the next lines.
    ASSERT_EQ(refusing.calls.size(), 1u) << c.name;
    EXPECT_EQ(refusing.calls[0].op, c.op);
    EXPECT_EQ(refusing.calls[0].body, c.body) << c.name;
    EXPECT_EQ(refusing.calls[0].timeout_seconds, c.timeout) << c.name;
  }
}

// Any successful answer counts as data, even one that says `"ok":false`: a refusal phrased by the
// server is passed on and does not trigger the fixed reply.
TEST(ModelCommands, ServerDataPassesThroughUnchanged) {
  // Data the core does not look into, including null and a download state with extra keys.
  for (const char* data : {R"({"ok":false,"error":"key rejected","extra":[1,2.5]})", "null",
                           R"({"state":"downloading","percent":40,"tovak":"server's"})"}) {
    for (const auto& c : model_forwards()) {
      FakeServerForTesting answered(true, answering(parsed(data)));
      // Parsing and dumping the expected text puts its keys in the same order as the reply, so
      // only the content is compared.
      EXPECT_EQ(reply_text(c.name, c.args), parsed(data).dump()) << c.name;
    }
  }
}

// The offline replies keep "not known" apart from "no": null for `installed` and `configured`,
// which nobody could look up.
TEST(ModelCommands, OfflineRepliesUseNullNeverFalseOrEmpty) {
  FakeServerForTesting down(false, answering(Json()));
  EXPECT_EQ(reply_text("ollama_ensure_running", Json::object()),
            reply_text("lmstudio_ensure_running", Json::object()));
  // `ollama_set_host` leaves `running` out altogether, whereas the offline `ollama_get_host` reply
  // has it as false. The host sent here is not echoed either; the table above expects the default
  // one.
  Json host = parsed(reply_text("ollama_set_host", {{"host", "http://x"}}));
  EXPECT_TRUE(host["configured"].is_null());
  EXPECT_FALSE(host.contains("running"));
  // A download that cannot start says where to get Ollama.
  EXPECT_NE(ollama_install_message().find(" https://ollama.com/download (about 2 minutes)"),
            std::string::npos);
}

// The stored state and the reported state are independent. In the first case "ready" is written
// while the reply says "off", because no server answers. In the last case an odd string is stored
// and the reply says "ready", built from the server's data, with `memoryCount` 4 taken from
// `memory.active`.
TEST(BrainSet, WritesTheStateThenAnswersTheServersView) {
  TempHome home;
  const auto store = home.path() / ".norva" / "brain.json";
  // `file` is the exact text expected on disk, two-space indent included and with no newline at
  // the end.
  struct Case {
    const char* state;
    bool up;
    const char* file;
    const char* reply;
  } cases[] = {
      {"ready", false, "{\n  \"state\": \"ready\"\n}",
       R"({"memoryCount":0,"ollamaUrl":"http://127.0.0.1:11434","state":"off","tovak":false,"unavailable":true})"},
      {"", false, "{\n  \"state\": \"\"\n}",
       R"({"memoryCount":0,"ollamaUrl":"http://127.0.0.1:11434","state":"off","tovak":false,"unavailable":true})"},
      {" Off\n\"x\"", true, "{\n  \"state\": \" Off\\n\\\"x\\\"\"\n}",
       R"({"aiMode":"local","chatModel":"m","embedModel":null,"memoryCount":4,"ollamaRunning":true,"ollamaUrl":"http://127.0.0.1:11434","state":"ready","tovak":true})"},
  };
  for (const auto& c : cases) {
    // The old file has a second key, `other`, which is absent from every expected text: the write
    // replaces the whole file and does not merge into it.
    testing_support::write_text(store, R"({"state":"old","other":1})");
    // Filled from inside the server's handler, so it holds the file as it stood at the moment of
    // the call. This is what proves the order of write and question.
    std::string file_at_call;
    FakeServerForTesting server(c.up, [&](std::string_view, const Json&) -> norva::Result<Json> {
      file_at_call = testing_support::read_text(store);
      return parsed(R"({"ollama":{"running":true,"chatModel":"m"},"memory":{"active":4}})");
    });
    EXPECT_EQ(reply_text("brain_set", {{"state", c.state}}), c.reply) << c.state;
    EXPECT_EQ(testing_support::read_text(store), c.file) << c.state;
    if (c.up) {
      ASSERT_EQ(server.calls.size(), 1u);
      // The switch itself is never sent; the only call is the ordinary status question.
      EXPECT_EQ(server.calls[0].op, "status");
      EXPECT_EQ(file_at_call, c.file) << "written before the server is asked";
    } else {
      EXPECT_TRUE(server.calls.empty());
    }
    // The file must be readable and writable by its owner alone (mode 0600). The mask drops the
    // set-id and sticky bits from the comparison.
    EXPECT_EQ(std::filesystem::status(store).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  }
}

// Arguments are decoded before the command body runs, so a bad one leaves both the file and the
// server untouched. The messages are pinned in full: a missing key and a null get different
// wording, and a wrong type is named by its kind without the value.
TEST(ModelCommands, BadArgumentsAreRejectedBeforeAnythingIsWrittenOrSent) {
  TempHome home;
  const auto store = home.path() / ".norva" / "brain.json";
  testing_support::write_text(store, "{\n  \"state\": \"kept\"\n}");
  struct Case {
    const char* name;
    Json args;
    const char* error;
  } cases[] = {
      {"brain_set", Json::object(),
       "invalid args `state` for command `brain_set`: command brain_set missing required key "
       "state"},
      {"brain_set",
       {{"state", nullptr}},
       "invalid args `state` for command `brain_set`: invalid type: null, expected a string"},
      {"brain_set",
       {{"state", 1}},
       "invalid args `state` for command `brain_set`: invalid type: integer, expected a string"},
      {"ollama_set_host", Json::object(),
       "invalid args `host` for command `ollama_set_host`: command ollama_set_host missing "
       "required key host"},
      {"ollama_set_host",
       {{"host", 11434}},
       "invalid args `host` for command `ollama_set_host`: invalid type: integer, expected a "
       "string"},
      {"local_models_set", Json::object(),
       "invalid args `settings` for command `local_models_set`: command local_models_set missing "
       "required key settings"},
      {"cloud_test",
       {{"provider", true}},
       "invalid args `provider` for command `cloud_test`: invalid type: boolean, expected a "
       "string"},
      // The value of a key sent with the wrong type is never repeated.
      {"cloud_test",
       {{"key", 918273645}},
       "invalid args `key` for command `cloud_test`: invalid type: integer, expected a string"},
      {"cloud_test",
       {{"key", {{"apiKey", "sk-secret-991"}}}},
       "invalid args `key` for command `cloud_test`: invalid type: map, expected a string"},
  };
  for (const auto& c : cases) {
    // The server is up and would accept anything, so an empty call list can only come from the
    // argument check.
    FakeServerForTesting server(true, answering(Json::object()));
    // The helper marks a rejected call with "rejected: ", which keeps it apart from a command that
    // succeeds and returns an error object.
    EXPECT_EQ(reply_text(c.name, c.args), std::string("rejected: ") + c.error);
    EXPECT_TRUE(server.calls.empty()) << c.name;
  }
  // Checked after all the cases, so none of the `brain_set` rejections may have overwritten the
  // file.
  EXPECT_EQ(testing_support::read_text(store), "{\n  \"state\": \"kept\"\n}");
}

// This forwarder skips the up-or-down check, so the call is recorded even though the fake server
// is down, and the error comes from the link instead of a fixed reply. Absent and null arguments
// both become null in the body, while an empty key stays an empty string and blanks in the
// provider are kept.
TEST(CloudTest, CallsWithoutAskingWhetherTheServerIsUp) {
  struct Case {
    Json args;
    Json body;
  } cases[] = {
      {Json::object(), parsed(R"({"key":null,"provider":null})")},
      {{{"provider", nullptr}, {"key", nullptr}}, parsed(R"({"key":null,"provider":null})")},
      {{{"provider", " OpenAI "}, {"key", ""}}, parsed(R"({"key":"","provider":" OpenAI "})")},
  };
  for (const auto& c : cases) {
    FakeServerForTesting down(false, answering(Json("never")));
    // The link's own wording, not the "brain is not running" text that `openrouter_test` gives.
    EXPECT_EQ(reply_text("cloud_test", c.args), R"({"error":"tovak not running","ok":false})");
    ASSERT_EQ(down.calls.size(), 1u);
    EXPECT_EQ(down.calls[0].op, "cloud_test");
    EXPECT_EQ(down.calls[0].body, c.body);
    EXPECT_EQ(down.calls[0].timeout_seconds, 20u);
  }
  const std::string key = "sk-or-v1-5ecret";
  {
    FakeServerForTesting refusing(true, failing("invalid provider"));
    // The whole reply is compared, so the test also shows that the key sent in the body does not
    // come back in the error reply.
    std::string reply = reply_text("cloud_test", {{"provider", "openai"}, {"key", key}});
    EXPECT_EQ(reply, R"({"error":"invalid provider","ok":false})");
    EXPECT_EQ(refusing.calls[0].body["key"], key);
  }
  // With no provider given the call still goes out, and the server's data is returned as it is.
  FakeServerForTesting answered(true, answering(parsed(R"({"ok":true,"models":3})")));
  EXPECT_EQ(reply_text("cloud_test", {{"key", key}}), R"({"models":3,"ok":true})");
}

// Follows the two steps of the fallback. In "both fail" the save is refused, the status question
// times out, and the fixed view is answered after two calls. In "down" the same view is answered
// with no call at all.
TEST(LocalModelsSet, SavedViewElseTheCurrentViewElseTheFixedOne) {
  const std::string status_data = R"({"settings":{"chatProvider":"lmstudio"}})";
  struct Case {
    const char* name;
    bool up;
    bool set_fails;
    bool status_fails;
    std::string reply;
    // The expected calls in order, as operation and timeout in seconds. The order matters, since
    // the current view may be read only after the save has failed.
    std::vector<std::pair<std::string, std::uint64_t>> calls;
  } cases[] = {
      {"saved", true, false, false, R"({"saved":true})", {{"local_models_set", 20}}},
      {"refused, then read",
       true,
       true,
       false,
       status_data,
       {{"local_models_set", 20}, {"local_models_status", 15}}},
      {"both fail",
       true,
       true,
       true,
       kOfflineModels,
       {{"local_models_set", 20}, {"local_models_status", 15}}},
      {"down", false, false, false, kOfflineModels, {}},
  };
  for (const auto& c : cases) {
    FakeServerForTesting server(c.up, [&](std::string_view op, const Json&) -> norva::Result<Json> {
      // One handler serves both operations, so each case can fail the save and the read
      // separately.
      if (op == "local_models_set") {
        // This text must not reach the reply: a refused save shows the settings as they stand,
        // without the reason.
        if (c.set_fails) return norva::error("Unknown local model setting: aiMode.");
        return parsed(R"({"saved":true})");
      }
      if (c.status_fails) return norva::error("timed out");
      return parsed(status_data);
    });
    EXPECT_EQ(reply_text("local_models_set", {{"settings", {{"aiMode", "x"}}}}),
              parsed(c.reply).dump())
        << c.name;
    std::vector<std::pair<std::string, std::uint64_t>> calls;
    for (const auto& call : server.calls) calls.emplace_back(call.op, call.timeout_seconds);
    EXPECT_EQ(calls, c.calls) << c.name;
    // The "down" case records no call, so there is no first entry to look at.
    if (!server.calls.empty()) {
      EXPECT_EQ(server.calls[0].body, parsed(R"({"settings":{"aiMode":"x"}})"));
    }
  }
  // Any JSON value, null included, goes to the server whole.
  for (const char* settings : {"null", "[1,\"a\"]", "\"auto\""}) {
    FakeServerForTesting server(true, answering(Json("ok")));
    EXPECT_EQ(reply_text("local_models_set", {{"settings", parsed(settings)}}), "\"ok\"");
    // The value is wrapped under `settings` without a look at its type, so rejecting a wrong shape
    // is left to the server.
    EXPECT_EQ(server.calls[0].body["settings"], parsed(settings)) << settings;
  }
}

}  // namespace
}  // namespace commands

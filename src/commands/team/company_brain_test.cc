/*
 * Checks the company brain commands at three levels: the row as declared, the body and wait of the
 * request, and the reply. Rows are compared as one line of text, bodies byte for byte, so a
 * changed default, key name or wait shows up as a failed comparison. Replies are checked with the
 * server down, with a failed call and with data, and the last test feeds in bad arguments written
 * as raw JSON. The fixed replies at the top are shared by the row and reply tests and must match
 * the rows' own objects.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

#include "commands/team/team_testing.h"

namespace commands {
namespace {

using namespace team_tests;

// Replies are compared as printed text, so the keys here must stand in sorted order: `memories`
// comes before `ok`, while `subscriptions` and `updates` come after it.
const std::string kNoMemories = R"({"memories":[],"ok":false,"unavailable":true})";
// Unlike the other three texts here it carries an `error`, because the publish row writes out its
// own reply instead of adding a list to the shared refusal.
const std::string kNotPublished =
    R"({"error":"Norva brain is unavailable","ok":false,"unavailable":true})";
// An empty list stands beside the refusal, so a reader of `subscriptions` finds a list even when
// the server gave none.
const std::string kNoSubscriptions = R"({"ok":false,"subscriptions":[],"unavailable":true})";
const std::string kNoUpdates = R"({"ok":false,"unavailable":true,"updates":[]})";

// A `?` marks an argument that may be left out, but its default is not printed: `version: int?`
// would read the same with a default of 2. Defaults are therefore pinned by the bodies in the next
// test. The arguments stand in declared order, which also decides which bad argument is refused
// first.
TEST(CompanyBrainCommands, EachRowIsWhatTheTableSays) {
  const std::pair<const char*, std::string> rows[] = {
      {"company_brain_publishable_memories",
       "company_brain_publishable_memories(q: text?) -> company_brain_publishable_memories 30s "
       "guarded, plain body | down " +
           kNoMemories + " | failed as down"},
      {"company_brain_publish",
       "company_brain_publish(name: text, description: text?, memories: json, selection: json, "
       "includeMcp: json, version: int?, destZip: text) -> company_brain_publish 120s guarded, "
       "plain body | down " +
           kNotPublished + " | failed as down"},
      {"company_brain_preview",
       "company_brain_preview(url: text) -> company_brain_preview 60s guarded, plain body | down " +
           kUnavailable + " | failed as down"},
      {"company_brain_subscribe",
       "company_brain_subscribe(url: text, decisions: json) -> company_brain_subscribe 120s "
       "guarded, plain body | down " +
           kUnavailable + " | failed as down"},
      {"company_brain_list",
       "company_brain_list() -> company_brain_list 30s guarded, plain body | down " +
           kNoSubscriptions + " | failed as down"},
      {"company_brain_check_updates",
       "company_brain_check_updates(url: text?) -> company_brain_check_updates 60s guarded, plain "
       "body | down " +
           kNoUpdates + " | failed as down"},
      {"company_brain_unsubscribe",
       "company_brain_unsubscribe(url: text, rollbackSetup: bool?) -> company_brain_unsubscribe "
       "60s guarded, plain body | down " +
           kUnavailable + " | failed as down"},
      {"company_brain_memories",
       "company_brain_memories(url: text?) -> company_brain_memories 30s guarded, plain body | "
       "down " +
           kNoMemories + " | failed as down"},
  };
  for (const auto& [name, expected] : rows) EXPECT_EQ(row_line(name), expected);
}

TEST(CompanyBrainCommands, SendTheirBodiesByteForByte) {
  // Holds the keys that publish insists on and none of the optional ones, so sending it unchanged
  // shows the defaults: an empty `description` and `version` 1. The null `includeMcp` counts as
  // given.
  const Json required = {{"name", "n"},
                         {"memories", Json::array()},
                         {"selection", Json::object()},
                         {"includeMcp", nullptr},
                         {"destZip", "b.zip"}};
  auto publish = [&required](Json more) {
    Json args = required;
    // `update` replaces a key that is already there, such as `includeMcp`, and adds a new one,
    // such as `version`. It works on the copy, so `required` stays the same for the next case.
    args.update(more);
    return args;
  };
  // Cases are grouped by wait, because `expect_sent` takes one number of seconds for the whole
  // list. A text left out and a null text both become the empty default, while " Tea " keeps its
  // spaces and capital. The list command declares no arguments, so the `url` given to it is
  // dropped and the body is "{}".
  const Sent in30s[] = {
      {"company_brain_publishable_memories", Json::object(), R"({"q":""})"},
      {"company_brain_publishable_memories", {{"q", nullptr}}, R"({"q":""})"},
      {"company_brain_publishable_memories", {{"q", " Tea "}}, R"({"q":" Tea "})"},
      {"company_brain_list", {{"url", "u"}}, "{}"},
      {"company_brain_memories", Json::object(), R"({"url":""})"},
      {"company_brain_memories", {{"url", nullptr}}, R"({"url":""})"},
      {"company_brain_memories",
       {{"url", "https://brains.example/acme"}},
       R"({"url":"https://brains.example/acme"})"},
  };
  expect_sent(in30s, 30);
  // An empty `url` and a file address go out as given, since the core judges no URL. For
  // `rollbackSetup`, left out and null both send true; it takes a given false to keep the setup.
  const Sent in60s[] = {
      {"company_brain_preview", {{"url", ""}}, R"({"url":""})"},
      {"company_brain_preview", {{"url", "file:///etc/passwd"}}, R"({"url":"file:///etc/passwd"})"},
      {"company_brain_check_updates", Json::object(), R"({"url":""})"},
      {"company_brain_check_updates", {{"url", "u"}}, R"({"url":"u"})"},
      {"company_brain_unsubscribe", {{"url", "u"}}, R"({"rollbackSetup":true,"url":"u"})"},
      {"company_brain_unsubscribe",
       {{"url", "u"}, {"rollbackSetup", nullptr}},
       R"({"rollbackSetup":true,"url":"u"})"},
      {"company_brain_unsubscribe",
       {{"url", "u"}, {"rollbackSetup", false}},
       R"({"rollbackSetup":false,"url":"u"})"},
  };
  expect_sent(in60s, 60);
  // Keys are sorted at every depth but lists keep their order: `skills` and `Z` come out as `Z`
  // then `skills`, while ["b","a"] stays as it is. `version` has no lower or upper limit beyond
  // its type, so 0, -2 and both ends of the signed 64-bit range go out digit for digit.
  // `memories`, `selection` and `includeMcp` may be null, a text, a flag, a list or an object.
  const Sent in120s[] = {
      {"company_brain_publish", required,
       R"({"description":"","destZip":"b.zip","includeMcp":null,"memories":[],"name":"n","selection":{},"version":1})"},
      {"company_brain_publish", publish({{"description", nullptr}, {"version", nullptr}}),
       R"({"description":"","destZip":"b.zip","includeMcp":null,"memories":[],"name":"n","selection":{},"version":1})"},
      {"company_brain_publish",
       publish({{"version", 0}, {"includeMcp", false}, {"description", "Acme facts"}}),
       R"({"description":"Acme facts","destZip":"b.zip","includeMcp":false,"memories":[],"name":"n","selection":{},"version":0})"},
      {"company_brain_publish",
       publish({{"version", -2},
                {"includeMcp", Json::array({"github", "linear"})},
                {"memories", {{{"id", 2}, {"text", "t"}}}},
                {"selection", {{"skills", {"b", "a"}}, {"Z", 1}}}}),
       R"({"description":"","destZip":"b.zip","includeMcp":["github","linear"],"memories":[{"id":2,"text":"t"}],"name":"n","selection":{"Z":1,"skills":["b","a"]},"version":-2})"},
      {"company_brain_publish",
       publish({{"version", std::numeric_limits<std::int64_t>::max()},
                {"memories", nullptr},
                {"selection", "all"},
                {"includeMcp", {{"servers", true}}}}),
       R"({"description":"","destZip":"b.zip","includeMcp":{"servers":true},"memories":null,"name":"n","selection":"all","version":9223372036854775807})"},
      {"company_brain_publish", publish({{"version", std::numeric_limits<std::int64_t>::min()}}),
       R"({"description":"","destZip":"b.zip","includeMcp":null,"memories":[],"name":"n","selection":{},"version":-9223372036854775808})"},
      {"company_brain_subscribe",
       {{"url", "u"}, {"decisions", nullptr}},
       R"({"decisions":null,"url":"u"})"},
      {"company_brain_subscribe",
       {{"decisions", {{"mcp", {{"github", "skip"}}}, {"files", Json::object()}}}, {"url", "u"}},
       R"({"decisions":{"files":{},"mcp":{"github":"skip"}},"url":"u"})"},
  };
  expect_sent(in120s, 120);
}

TEST(CompanyBrainCommands, AnswerTheirFixedReplyWhenDownOrFailedAndDropTheText) {
  // Complete arguments are needed here: with a required key missing, the command would be refused
  // and the fixed reply would not be reached.
  const Json publish = {{"name", "n"},
                        {"memories", Json::array()},
                        {"selection", Json::object()},
                        {"includeMcp", nullptr},
                        {"destZip", "b.zip"}};
  struct Case {
    const char* command;
    Json args;
    std::string fixed;
    std::uint64_t timeout_s;
  } cases[] = {
      {"company_brain_publishable_memories", Json::object(), kNoMemories, 30},
      {"company_brain_publish", publish, kNotPublished, 120},
      {"company_brain_preview", {{"url", "u"}}, kUnavailable, 60},
      {"company_brain_subscribe", {{"url", "u"}, {"decisions", nullptr}}, kUnavailable, 120},
      {"company_brain_list", Json::object(), kNoSubscriptions, 30},
      {"company_brain_check_updates", Json::object(), kNoUpdates, 60},
      {"company_brain_unsubscribe", {{"url", "u"}}, kUnavailable, 60},
      {"company_brain_memories", {{"url", "u"}}, kNoMemories, 30},
  };
  for (const auto& c : cases) {
    // The command's name serves as the operation too, because these rows name no separate
    // operation. One fixed text is passed for both the down and the failed reply, so a row that
    // answered them differently would fail.
    EXPECT_EQ(outline(c.command, c.args), guarded(c.command, c.fixed, c.timeout_s)) << c.command;
  }
  // A failed call's text never reaches the interface, even one that names an address; data does.
  RecordingServer server;
  // The server is up this time, so the fixed reply comes from the failed call and not from the
  // check before it.
  server.answer("company_brain_list", R"({"ok":false,"error":"https://a.example timed out"})");
  EXPECT_EQ(call("company_brain_list", Json::object()), "value " + kNoSubscriptions);
  // This answer takes the place of the failure set for the same operation. The data comes back as
  // it is, with no `ok` or `unavailable` added.
  server.answer("company_brain_list", R"({"ok":true,"data":{"subscriptions":[{"url":"u"}]}})");
  EXPECT_EQ(call("company_brain_list", Json::object()), R"(value {"subscriptions":[{"url":"u"}]})");
}

// Arguments are read in declared order and the first bad one ends the reading. {"name":"n"} lacks
// four required keys but the refusal names `memories`, the next required one after `name`; the
// optional `description` in between is passed over. In the same way a bad `version` is reported
// although `destZip` is missing as well.
TEST(CompanyBrainCommands, RefuseTheFirstBadArgumentWithoutShowingIt) {
  const std::string bad = "reject invalid args `";
  const std::string publish = "` for command `company_brain_publish`: ";
  // The pieces join around the key's name: `bad` ends with an opening backtick and `publish`
  // starts with the closing one. For "{}" the result is "reject invalid args `name` for command
  // `company_brain_publish`: command company_brain_publish missing required key name".
  const std::string publish_missing =
      publish + "command company_brain_publish missing required key ";
  const std::string version = "version" + publish;
  // Arguments written as JSON text, so that 2.0 and 1e0 reach the reader as they were written.
  struct Case {
    const char* command;
    // A whole number written with a point or an exponent, 2.0 or 1e0, is still refused as floating
    // point. 9223372036854775808 is one above the largest signed 64-bit integer, so it is refused
    // as out of range and not wrapped to a negative version.
    const char* written;
    // Starts at the key's name, since the loop puts `bad` in front.
    std::string expected;
  } cases[] = {
      {"company_brain_publish", "{}", "name" + publish_missing + "name"},
      {"company_brain_publish", R"({"name":"n"})", "memories" + publish_missing + "memories"},
      {"company_brain_publish", R"({"name":"n","memories":[],"selection":{}})",
       "includeMcp" + publish_missing + "includeMcp"},
      {"company_brain_publish",
       R"({"name":"n","memories":[],"selection":{},"includeMcp":true,"version":1})",
       "destZip" + publish_missing + "destZip"},
      {"company_brain_publish",
       R"({"name":"n","memories":[],"selection":{},"includeMcp":true,"version":2.5})",
       version + "invalid type: floating point, expected i64"},
      {"company_brain_publish",
       R"({"name":"n","memories":[],"selection":{},"includeMcp":true,"version":2.0})",
       version + "invalid type: floating point, expected i64"},
      {"company_brain_publish",
       R"({"name":"n","memories":[],"selection":{},"includeMcp":true,"version":1e0})",
       version + "invalid type: floating point, expected i64"},
      {"company_brain_publish",
       R"({"name":"n","memories":[],"selection":{},"includeMcp":true,"version":"2"})",
       version + "invalid type: string, expected i64"},
      {"company_brain_publish",
       R"({"name":"n","memories":[],"selection":{},"includeMcp":true,"version":9223372036854775808})",
       version + "invalid value: integer out of range, expected i64"},
      {"company_brain_publish",
       R"({"name":"n","memories":[],"selection":{},"includeMcp":true,"destZip":null})",
       "destZip" + publish + "invalid type: null, expected a string"},
      {"company_brain_publish", R"({"name":"n","description":918273645})",
       "description" + publish + "invalid type: integer, expected a string"},
      {"company_brain_publishable_memories", R"({"q":5})",
       "q` for command `company_brain_publishable_memories`: invalid type: integer, expected a "
       "string"},
      {"company_brain_preview", R"({"url":null})",
       "url` for command `company_brain_preview`: invalid type: null, expected a string"},
      {"company_brain_preview", "{}",
       "url` for command `company_brain_preview`: command company_brain_preview missing "
       "required key url"},
      {"company_brain_subscribe", R"({"url":"u"})",
       "decisions` for command `company_brain_subscribe`: command company_brain_subscribe "
       "missing required key decisions"},
      {"company_brain_unsubscribe", R"({"url":"u","rollbackSetup":"no"})",
       "rollbackSetup` for command `company_brain_unsubscribe`: invalid type: string, expected a "
       "boolean"},
      {"company_brain_check_updates", R"({"url":["hunter2"]})",
       "url` for command `company_brain_check_updates`: invalid type: sequence, expected a "
       "string"},
      {"company_brain_memories", R"({"url":{"pw":"hunter2"}})",
       "url` for command `company_brain_memories`: invalid type: map, expected a string"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.command) + " " + c.written);
    auto args = norva::parse_json(c.written);
    // Stops the test if a case is not valid JSON, because `*args` on the next line needs a parsed
    // value.
    ASSERT_TRUE(args);
    std::string reply = refusal(c.command, *args);
    EXPECT_EQ(reply, bad + c.expected);
    // The marked values planted in some cases must not appear in the refusal, which may name their
    // kind alone. This check still fails if someone changes both the message and its expected text
    // to show the value.
    EXPECT_EQ(reply.find("918273645"), std::string::npos);
    EXPECT_EQ(reply.find("hunter2"), std::string::npos);
  }
}

}  // namespace
}  // namespace commands

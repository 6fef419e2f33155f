/*
 * Checks the website rows by calling each command by name and comparing exact texts: the body and
 * timeout of the call, the reply when the server is down or its answer is a failure, and the
 * refusal of mistyped arguments. Unlike the team rows, these replace a failure with a fixed reply,
 * so the expected offline replies below serve both cases. The first two tables name every row of
 * websites.cc, and a new row belongs in both.
 */
#include <gtest/gtest.h>

#include "commands/rows_testing.h"

namespace commands {
namespace {

using norva::Json;
using namespace row_tests;

// Written out in full rather than taken from the function that builds the reply, so a key added,
// dropped or given another default there fails here. The keys stand in byte order, as a dumped
// reply has them.
const std::string kWebsitesStatusOffline =
    R"({"connected":false,"lastScanAt":null,"memoryCount":0,"pageCount":0,"relationOptions":[],)"
    R"("siteCount":0,"sites":[],"stats":{},"url":null})";
// This reply has no `ok` or `error`, so a detection that could not run reads the same as one that
// found nothing.
const std::string kDetectOffline = R"({"found":false,"siteCount":0,"url":null})";
// `sites` stays an empty array beside the error, so a reader of the list finds the same type as in
// the offline status.
const std::string kListOffline = R"({"error":"brain_offline","ok":false,"sites":[]})";
// The disconnect gives this for a failed call too, so `ok` being true does not prove that the
// server disconnected anything.
const std::string kAcknowledged = R"({"ok":true})";

// Every argument a row declares appears in the body even when the caller leaves it out, as null or
// as the row's default.
TEST(WebsiteCommands, SendTheirBodiesByteForByteWithTheirTimeouts) {
  // The last column is the timeout in seconds: 900 for a scan, 60 for onboarding and changing a
  // relation, 20 for the rest. A default replaces only an absent or null value: `mode` becomes
  // "commit" from null but stays "" when empty, and `days` becomes 30 when absent but stays 0 when
  // 0. Numbers have no range check beyond their type, so -5 pages and -3 days go out as given.
  // Addresses keep their spaces and capitals, and `relationDetail` is dropped by
  // `website_onboard`, which does not declare it.
  const SentBody cases[] = {
      {"website_connect", Json::object(),
       R"({"parentSiteId":null,"relationDetail":null,"relationKind":null,"url":null})", 20},
      {"website_connect",
       {{"url", "  Example.COM/ "}},
       R"({"parentSiteId":null,"relationDetail":null,"relationKind":null,"url":"  Example.COM/ "})",
       20},
      {"website_connect",
       {{"url", "https://a.io"},
        {"relationKind", "own"},
        {"relationDetail", "I founded it"},
        {"parentSiteId", "s1"}},
       R"({"parentSiteId":"s1","relationDetail":"I founded it","relationKind":"own","url":"https://a.io"})",
       20},
      {"website_onboard",
       {{"url", nullptr}, {"relation", "I run it"}, {"relationKind", "own"}},
       R"({"relation":"I run it","relationKind":"own","url":null})",
       60},
      {"website_onboard",
       {{"relationDetail", "not this key"}},
       R"({"relation":null,"relationKind":null,"url":null})",
       60},
      {"website_scan", Json::object(),
       R"({"forceFull":false,"maxPages":null,"mode":"commit","siteId":null})", 900},
      {"website_scan",
       {{"mode", ""}, {"maxPages", 0}, {"forceFull", nullptr}},
       R"({"forceFull":false,"maxPages":0,"mode":"","siteId":null})",
       900},
      {"website_scan",
       {{"mode", nullptr}, {"maxPages", -5}, {"siteId", "s2"}, {"forceFull", true}},
       R"({"forceFull":true,"maxPages":-5,"mode":"commit","siteId":"s2"})",
       900},
      {"website_status", {{"x", 1}}, "{}", 20},
      {"website_detect", Json::object(), "{}", 20},
      {"website_list_sites", Json::object(), "{}", 20},
      {"website_update_site",
       {{"siteId", "s1"}, {"parentSiteId", nullptr}},
       R"({"parentSiteId":null,"relationDetail":null,"relationKind":null,"siteId":"s1"})",
       20},
      {"website_update_site",
       {{"siteId", "s1"}, {"relationKind", "client"}, {"relationDetail", ""}},
       R"({"parentSiteId":null,"relationDetail":"","relationKind":"client","siteId":"s1"})",
       20},
      {"website_change_relation", Json::object(), R"({"relationKind":null,"siteId":null})", 60},
      {"website_change_relation",
       {{"siteId", "s1"}, {"relationKind", "vendor"}},
       R"({"relationKind":"vendor","siteId":"s1"})",
       60},
      {"website_remove_site", Json::object(), R"({"deleteMemories":false,"siteId":null})", 20},
      {"website_remove_site", {{"siteId", "s1"}}, R"({"deleteMemories":false,"siteId":"s1"})", 20},
      {"website_remove_site",
       {{"siteId", "s1"}, {"deleteMemories", true}},
       R"({"deleteMemories":true,"siteId":"s1"})",
       20},
      {"website_disconnect", Json::object(), R"({"siteId":null})", 20},
      {"website_disconnect", {{"siteId", "s3"}}, R"({"siteId":"s3"})", 20},
      {"website_set_auto", Json::object(), R"({"on":true})", 20},
      {"website_set_auto", {{"on", nullptr}}, R"({"on":true})", 20},
      {"website_set_auto", {{"on", false}}, R"({"on":false})", 20},
      {"website_set_cadence", Json::object(), R"({"days":30})", 20},
      {"website_set_cadence", {{"days", 0}}, R"({"days":0})", 20},
      {"website_set_cadence", {{"days", -3}}, R"({"days":-3})", 20},
      {"website_set_cadence", {{"days", 7}}, R"({"days":7})", 20},
  };
  expect_bodies_sent(cases);
}

// The interface cannot tell a server that is down from a call that failed, since both give the
// same text.
TEST(WebsiteCommands, DownAndFailedGiveTheSameFixedReplyAndDropTheText) {
  // The rows set `down` and no separate failure reply, so one text per command is enough.
  const std::pair<const char*, std::string> cases[] = {
      {"website_connect", kBrainOfflineRefusal},
      {"website_onboard", kBrainOfflineRefusal},
      {"website_scan", kBrainOfflineRefusal},
      {"website_status", kWebsitesStatusOffline},
      {"website_detect", kDetectOffline},
      {"website_list_sites", kListOffline},
      {"website_update_site", kBrainOfflineRefusal},
      {"website_change_relation", kBrainOfflineRefusal},
      {"website_remove_site", kBrainOfflineRefusal},
      {"website_disconnect", kAcknowledged},
      {"website_set_auto", kBrainOfflineRefusal},
      {"website_set_cadence", kBrainOfflineRefusal},
  };
  // Only the boolean true in `ok` counts as success. With 1 or "true" the data is ignored, so
  // `website_status` still answers `connected` false to the second text, though its data says
  // true. The last text is not JSON at all.
  const std::string failures[] = {R"({"ok":false,"error":"site is unreachable"})",
                                  R"({"ok":1,"data":{"connected":true}})",
                                  R"({"ok":"true","data":{}})", "Bad Gateway"};
  // One set of arguments serves every command: a row ignores the keys it does not declare, and
  // both values are strings, as the rows that do declare them expect.
  const Json args{{"url", "a.io"}, {"siteId", "s1"}};
  for (const auto& [command, fixed] : cases) {
    SCOPED_TRACE(command);
    expect_reply_while_down(command, args, fixed);
    // A new server for each command, so no answer set for an earlier one carries over.
    RecordingServer server;
    expect_reply_to_each(server, command, args, failures, fixed);
    // Whatever the server answers on success passes unchanged, null and non-objects included.
    server.answer(command, R"({"ok":true})");
    // Success without data is null, not the fixed reply, so even `website_status` can answer null
    // while the server is up.
    EXPECT_EQ(call(command, args), "value null");
    server.answer(command, R"({"ok":true,"data":["z",{"b":1,"a":2}]})");
    // Only object keys are sorted: the array keeps its order, while `b` before `a` comes back as
    // `a` before `b`.
    EXPECT_EQ(call(command, args), R"(value ["z",{"a":2,"b":1}])");
  }
}

// Every argument of these rows is optional, so a missing key is never refused here, only a value
// of the wrong type or out of range.
TEST(WebsiteCommands, MistypedArgumentsAreRefusedBeforeAnythingIsSent) {
  // Order follows the row's declaration, not the payload: with `mode` and `forceFull` both wrong,
  // `mode` is named because `website_scan` declares it first. Nothing is converted, so "10",
  // "true" and 7.5 are refused rather than parsed or rounded. The last case is 2^63, one more than
  // the largest i64, 9223372036854775807. It is an integer, so the reason is an invalid value
  // rather than an invalid type.
  const Refused cases[] = {
      {"website_connect",
       {{"url", 5}},
       invalid_args("url", "website_connect", "invalid type: integer, expected a string")},
      // The first argument that fails is the one named.
      {"website_connect",
       {{"parentSiteId", 1}, {"relationKind", true}},
       invalid_args("relationKind", "website_connect", "invalid type: boolean, expected a string")},
      {"website_onboard",
       {{"relation", Json::array()}},
       invalid_args("relation", "website_onboard", "invalid type: sequence, expected a string")},
      {"website_scan",
       {{"maxPages", 2.5}},
       invalid_args("maxPages", "website_scan", "invalid type: floating point, expected i64")},
      {"website_scan",
       {{"maxPages", "10"}},
       invalid_args("maxPages", "website_scan", "invalid type: string, expected i64")},
      {"website_scan",
       {{"forceFull", "yes"}, {"mode", 1}},
       invalid_args("mode", "website_scan", "invalid type: integer, expected a string")},
      {"website_scan",
       {{"forceFull", "yes"}},
       invalid_args("forceFull", "website_scan", "invalid type: string, expected a boolean")},
      {"website_update_site",
       {{"siteId", Json::object()}},
       invalid_args("siteId", "website_update_site", "invalid type: map, expected a string")},
      {"website_remove_site",
       {{"siteId", 3}},
       invalid_args("siteId", "website_remove_site", "invalid type: integer, expected a string")},
      {"website_remove_site",
       {{"deleteMemories", "true"}},
       invalid_args("deleteMemories", "website_remove_site",
                    "invalid type: string, expected a boolean")},
      {"website_disconnect",
       {{"siteId", 7}},
       invalid_args("siteId", "website_disconnect", "invalid type: integer, expected a string")},
      {"website_set_auto",
       {{"on", "false"}},
       invalid_args("on", "website_set_auto", "invalid type: string, expected a boolean")},
      {"website_set_cadence",
       {{"days", 7.5}},
       invalid_args("days", "website_set_cadence", "invalid type: floating point, expected i64")},
      {"website_set_cadence",
       {{"days", "7"}},
       invalid_args("days", "website_set_cadence", "invalid type: string, expected i64")},
      {"website_set_cadence",
       {{"days", std::uint64_t{1} << 63}},
       invalid_args("days", "website_set_cadence",
                    "invalid value: integer out of range, expected i64")},
  };
  expect_refused_before_sending(cases);
}

}  // namespace
}  // namespace commands

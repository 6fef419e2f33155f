/*
 * Checks how a row turns into a command, mostly by running it against a fake server and comparing
 * the whole reply as text. In those tests a `Row` goes into `run`, which makes the command, reads
 * the payload and runs it, while the fake in scope answers from the function it was given and
 * records the calls that reach it. `echo_body` hands the request body back, so one reply shows
 * both what was read and what was sent. `with` and `without` bend one good payload into the bad
 * ones. The remaining tests look at the command itself, at rows that panic, or at the rows
 * registered in this program.
 */
#include "commands/frame.h"

#include <gtest/gtest.h>

#include <limits>

#include "brain/link.h"
#include "core/panic.h"
#include "tovak/ops.h"

namespace commands {
namespace {

using norva::Result;

// Every kind once, in the order it is read. The operation is a real one so that its timeout comes
// from the table.
Row every_kind() {
  // `shape` and `failed` are left at their defaults, so the row is guarded and a failed call
  // answers the offline refusal too. The defaults differ on purpose: `fresh` falls back to false
  // and `page` to 1, while `note` and `filter` fall back to null, so a mixed-up default shows in
  // the body.
  return Row{
      .name = "probe_all_kinds",
      .args = {text("name"), optional_text("note"), flag("on"), optional_flag("fresh", false),
               optional_integer("page", 1), json_value("selection"), optional_json_value("filter"),
               text_list("ids")},
      .down = offline_refusal(),
      .op = "gdrive_list_files",
  };
}

// Every optional argument has a value other than its default, so a default sent by mistake would
// be seen. The odd values are legal and must arrive untouched: the spaces in " x ", a negative
// page, a null for the required JSON value, and a list that holds "a" twice.
const Json kFull = {{"name", "n"}, {"note", " x "},        {"on", true},       {"fresh", true},
                    {"page", -2},  {"selection", nullptr}, {"filter", {1, 2}}, {"ids", {"a", "a"}}};

// Takes the payload by value, so `kFull` stays as it was for the next case. An existing key is
// overwritten and a new one added; passing nullptr leaves the key present with a null, which for a
// required text is a different rejection from a missing key.
Json with(Json payload, const std::string& key, Json value) {
  payload[key] = std::move(value);
  return payload;
}
// The key is really gone afterwards, which a required argument reports as "missing required key".
Json without(Json payload, const std::string& key) {
  payload.erase(key);
  return payload;
}

// What a call of the row answers: "reject <text>" or "value <json>".
std::string run(const Row& row, const ipc::Payload& payload) {
  // `command_of` takes the row by value, so each run works on a copy and the same row can be run
  // again. Functions in the row that captured a counter by reference still count in the test's own
  // variable. Nothing is registered, so these rows stay out of `registered_rows`.
  ipc::Reply reply = command_of(row).read_and_run(payload);
  // The prefix keeps the two outcomes apart: a reply such as {"error": ..., "ok": false} is still
  // a value, and only a refusal or a rejected argument reads as "reject".
  return reply.ok ? "value " + reply.value_json.str() : "reject " + reply.error;
}

// Wraps the body under "sent" without looking at the operation; tests that care about the
// operation read it from the recorded calls.
Result<Json> echo_body(std::string_view, const Json& body) { return Json{{"sent", body}}; }

TEST(Frame, ArgumentsAreReadInOrderAndTheFirstBadOneRejectsWithTheReadersText) {
  // A full rejection is `bad`, the key, `at`, then the reader's reason: "reject invalid args
  // `page` for command `probe_all_kinds`: invalid type: string, expected i64".
  const std::string bad = "reject invalid args `";
  const std::string at = "` for command `probe_all_kinds`: ";
  // In "the first failure only", `on` is missing and `name` is 5, yet the text names `name`,
  // because it comes first in the row. In "past i64" the value is 2^63, one more than the largest
  // signed 64-bit number; it is held as an unsigned integer, so the complaint is about range and
  // not about a floating point type.
  struct Case {
    const char* name;
    Json payload;
    std::string expected;
  } cases[] = {
      {"nothing at all", Json::object(),
       bad + "name" + at + "command probe_all_kinds missing required key name"},
      {"not an object counts as no keys", Json::array({1, 2}),
       bad + "name" + at + "command probe_all_kinds missing required key name"},
      {"a text given as null", with(kFull, "name", nullptr),
       bad + "name" + at + "invalid type: null, expected a string"},
      {"the first failure only", with(without(kFull, "on"), "name", 5),
       bad + "name" + at + "invalid type: integer, expected a string"},
      {"an optional text of another type", with(kFull, "note", false),
       bad + "note" + at + "invalid type: boolean, expected a string"},
      {"a flag left out", without(kFull, "on"),
       bad + "on" + at + "command probe_all_kinds missing required key on"},
      {"an optional flag as text", with(kFull, "fresh", "true"),
       bad + "fresh" + at + "invalid type: string, expected a boolean"},
      {"an optional flag as a number", with(kFull, "fresh", 1),
       bad + "fresh" + at + "invalid type: integer, expected a boolean"},
      {"a fraction", with(kFull, "page", 1.5),
       bad + "page" + at + "invalid type: floating point, expected i64"},
      {"a number as text", with(kFull, "page", "2"),
       bad + "page" + at + "invalid type: string, expected i64"},
      {"past i64", with(kFull, "page", std::uint64_t{1} << 63),
       bad + "page" + at + "invalid value: integer out of range, expected i64"},
      {"a JSON value left out", without(kFull, "selection"),
       bad + "selection" + at + "command probe_all_kinds missing required key selection"},
      {"a list as null", with(kFull, "ids", nullptr),
       bad + "ids" + at + "invalid type: null, expected a sequence"},
      {"a list holding a number", with(kFull, "ids", {"a", 1}),
       bad + "ids" + at + "invalid type: integer, expected a string"},
      {"a list as an object", with(kFull, "ids", Json::object()),
       bad + "ids" + at + "invalid type: map, expected a sequence"},
  };
  // One server serves the whole loop and the bytes case after it, so the check at the end covers
  // all of these calls together. It is up and would echo, so nothing but the rejection keeps a
  // request from being sent.
  brain::FakeServerForTesting server(true, echo_body);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(run(every_kind(), ipc::Payload::of(c.payload)), c.expected);
  }
  // A bytes payload has no keys to look up, so the first argument of the row is the one that
  // fails, with a reason of its own instead of "missing required key".
  EXPECT_EQ(run(every_kind(), ipc::Payload::bytes()),
            bad + "name" + at +
                "command probe_all_kinds expected a value for key name but the IPC call used a "
                "bytes payload");
  EXPECT_TRUE(server.calls.empty()) << "a rejected call never reaches the server";
}

TEST(Frame, TheBodyHoldsEveryArgumentAsReadOrItsDefault) {
  // Holds just the four required arguments. False, null and an empty list are real values here,
  // not absent ones, so they must be accepted and sent as they are.
  const Json minimal = {
      {"name", ""}, {"on", false}, {"selection", nullptr}, {"ids", Json::array()}};
  // `sent` is the complete body, so an undeclared key that slipped through, like "extra", would
  // fail the comparison. The first two cases expect the same body, which pins down that null and
  // absent mean the same for an optional argument.
  struct Case {
    const char* name;
    Json payload;
    Json sent;
  } cases[] = {
      {"defaults: null text, false flag, page 1, null JSON",
       minimal,
       {{"fresh", false},
        {"filter", nullptr},
        {"ids", Json::array()},
        {"name", ""},
        {"note", nullptr},
        {"on", false},
        {"page", 1},
        {"selection", nullptr}}},
      {"nulls for optional kinds are absent",
       with(with(with(with(minimal, "note", nullptr), "fresh", nullptr), "page", nullptr), "filter",
            nullptr),
       {{"fresh", false},
        {"filter", nullptr},
        {"ids", Json::array()},
        {"name", ""},
        {"note", nullptr},
        {"on", false},
        {"page", 1},
        {"selection", nullptr}}},
      {"every value unchanged, undeclared keys dropped",
       with(kFull, "extra", "dropped"),
       {{"fresh", true},
        {"filter", {1, 2}},
        {"ids", {"a", "a"}},
        {"name", "n"},
        {"note", " x "},
        {"on", true},
        {"page", -2},
        {"selection", nullptr}}},
      {"the extremes of i64",
       with(minimal, "page", std::numeric_limits<std::int64_t>::min()),
       {{"fresh", false},
        {"filter", nullptr},
        {"ids", Json::array()},
        {"name", ""},
        {"note", nullptr},
        {"on", false},
        {"page", std::numeric_limits<std::int64_t>::min()},
        {"selection", nullptr}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Made anew for each case, so the count of one call below belongs to this case alone.
    brain::FakeServerForTesting server(true, echo_body);
    // The expected text goes through the same JSON writer as a reply, so the order in which the
    // keys are written in the table does not matter.
    EXPECT_EQ(run(every_kind(), ipc::Payload::of(c.payload)),
              "value " + norva::to_json_text(Json{{"sent", c.sent}}));
    // Must stop the test when it fails: the lines below index the first call.
    ASSERT_EQ(server.calls.size(), 1u);
    EXPECT_EQ(server.calls[0].op, "gdrive_list_files");
    // The timeout has to be the table's entry for `op`, not for the command's name. The
    // dereference relies on the table having this operation.
    EXPECT_EQ(server.calls[0].timeout_seconds, *tovak::timeout_of("gdrive_list_files"));
  }
}

// `name` and `days` are both absent in the first case but differ in the result: `name` disappears
// from the body, while `days` is sent as null.
TEST(Frame, KeysLeftOutOrABodyOfTheRowsOwn) {
  Row omitting{.name = "probe_omit",
               .args = {omitted_when_absent(optional_text("name")), optional_integer("days")},
               .down = offline_refusal(),
               .op = "status"};
  // `find` gives a null pointer for an absent argument. Dereferencing it holds here because
  // `operation` is required, so a call without it is rejected before the body is made; an optional
  // argument would need a check first.
  Row whole{.name = "probe_whole",
            .args = {json_value("operation")},
            .down = offline_refusal(),
            .op = "status",
            .body = [](const Args& args) { return *args.find("operation"); }};
  // With no arguments declared, the body is still an object, {}, and not null. The {"a": 1} it is
  // called with is ignored.
  Row no_args{.name = "probe_none", .down = offline_refusal(), .op = "status"};
  // `row` is a reference, so the rows must be declared before this table and outlive it.
  struct Case {
    const char* name;
    const Row& row;
    Json payload;
    Json sent;
  } cases[] = {
      {"absent: left out", omitting, Json::object(), {{"days", nullptr}}},
      {"given: sent", omitting, {{"name", ""}, {"days", 3}}, {{"days", 3}, {"name", ""}}},
      {"the argument is the body", whole, {{"operation", {1, "x"}}}, {1, "x"}},
      {"no arguments: the empty object, whatever came", no_args, {{"a", 1}}, Json::object()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    brain::FakeServerForTesting server(true, echo_body);
    // The reply is dropped on purpose; the body is compared as the server recorded it.
    run(c.row, ipc::Payload::of(c.payload));
    ASSERT_EQ(server.calls.size(), 1u);
    EXPECT_EQ(server.calls[0].body, c.sent);
  }
}

// Each row is run against three servers in turn: one that is down, one that fails the call, and
// one that answers data. Only the first two depend on the row's policy; data comes back the same
// for all five.
TEST(Frame, EachReplyPolicyAnswersDownFailedAndDataItsOwnWay) {
  // Counts how often the down reply is made. It is captured by reference because `run` copies the
  // row, and a counter held inside the function would be copied with it.
  int made = 0;
  auto counted_down = [&made] {
    ++made;
    return Json{{"made", made}};
  };
  auto own = [](const std::string& error) { return Json{{"reason", error}}; };
  // The keys are given as b then A; the reply must have A first, since an uppercase A sorts before
  // a lowercase b by byte value.
  const Json data{{"b", 1}, {"A", Json::array()}};
  // `calls_while_down` is what separates the shapes: a guarded row asks first and sends nothing
  // (0), an unguarded one learns that the server is down from the call it made (1).
  struct Case {
    const char* name;
    Row row;
    std::string down, failed;
    std::size_t calls_while_down;
  } cases[] = {
      {"guarded, same as down",
       {.name = "p1", .down = offline_refusal(), .op = "status"},
       R"({"error":"brain_offline","ok":false})",
       R"({"error":"brain_offline","ok":false})",
       0},
      {"guarded, keeps the error",
       {.name = "p2", .down = Json{{"unavailable", true}}, .failed = keep_error, .op = "status"},
       R"({"unavailable":true})",
       R"({"error":"model is busy","ok":false})",
       0},
      {"guarded, its own failure reply",
       {.name = "p3", .down = disconnect_acknowledged(), .failed = own, .op = "status"},
       R"({"ok":true})",
       R"({"reason":"model is busy"})",
       0},
      {"unguarded, keeps the error",
       {.name = "p4", .shape = Shape::unguarded, .op = "status"},
       R"({"error":"tovak not running","ok":false})",
       R"({"error":"model is busy","ok":false})",
       1},
      {"unguarded, its own failure reply",
       {.name = "p5", .shape = Shape::unguarded, .failed = own, .op = "status"},
       R"({"reason":"tovak not running"})",
       R"({"reason":"model is busy"})",
       1},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    const ipc::Payload none = ipc::Payload::of(Json::object());
    {
      // The inner braces end this server before the next one is made, so each reply comes from the
      // server named beside it.
      brain::FakeServerForTesting down(false, nullptr);
      EXPECT_EQ(run(c.row, none), "value " + c.down);
      EXPECT_EQ(down.calls.size(), c.calls_while_down);
    }
    {
      // The server is up here, so a guarded row gets past its first question and the answer comes
      // from `failed`, or from `down` where `failed` is unset.
      brain::FakeServerForTesting failing(true, [](std::string_view, const Json&) -> Result<Json> {
        return norva::error("model is busy");
      });
      EXPECT_EQ(run(c.row, none), "value " + c.failed);
    }
    brain::FakeServerForTesting up(true, [&](std::string_view, const Json&) { return data; });
    EXPECT_EQ(run(c.row, none), R"(value {"A":[],"b":1})") << "data unchanged, keys in byte order";
  }

  // A down reply made by a function is made once for each fallback and never for data.
  Row lazy{.name = "p6", .down = counted_down, .op = "status"};
  {
    brain::FakeServerForTesting down(false, nullptr);
    EXPECT_EQ(run(lazy, ipc::Payload::of(Json::object())), R"(value {"made":1})");
  }
  {
    // Null data is a successful answer when the row sets no `needs`, so the counter stays at 1.
    brain::FakeServerForTesting up(true, [](std::string_view, const Json&) { return Json(); });
    EXPECT_EQ(run(lazy, ipc::Payload::of(Json::object())), "value null");
  }
  // `failed` is unset, so the failed call makes the down reply a second time and `made` goes from
  // 1 to 2.
  brain::FakeServerForTesting failing(
      true, [](std::string_view, const Json&) -> Result<Json> { return norva::error(""); });
  EXPECT_EQ(run(lazy, ipc::Payload::of(Json::object())), R"(value {"made":2})");
  EXPECT_EQ(made, 2);
}

// Data that is not an object holding the key a screen relies on is answered as when the server is
// down; a row whose down reply is made from its arguments makes it from the values as read or
// their defaults.
TEST(Frame, DataLackingTheNeededKeyIsAnsweredAsWhenDown) {
  // `value_or_default` gives the row's "~" when `root` is absent and "/r" when the call passes it.
  // `failed` must stay unset or be `same_as_down`, because a row with `needs` has to answer a
  // failed call as it does a server that is down.
  Row keyed{.name = "p9",
            .args = {optional_text("root", "~")},
            .down =
                [](const Args& args) {
                  return Json{{"root", args.value_or_default("root")}};
                },
            .op = "status",
            .needs = "nodes"};
  const ipc::Payload none = ipc::Payload::of(Json::object());
  {
    brain::FakeServerForTesting down(false, nullptr);
    EXPECT_EQ(run(keyed, none), R"(value {"root":"~"})");
    EXPECT_EQ(run(keyed, ipc::Payload::of({{"root", "/r"}})), R"(value {"root":"/r"})");
  }
  // Only the presence of the key counts: {"nodes": null} passes unchanged. An array holding
  // "nodes" and the plain string "nodes" are not objects, so both get the down reply, as does a
  // call that fails outright.
  struct Case {
    Result<Json> data;
    std::string expected;
  } cases[] = {
      {Json{{"nodes", Json::array()}}, R"(value {"nodes":[]})"},
      {Json{{"nodes", nullptr}, {"x", 1}}, R"(value {"nodes":null,"x":1})"},
      {Json{{"edges", Json::array()}}, R"(value {"root":"~"})"},
      {Json::array({"nodes"}), R"(value {"root":"~"})"},
      {Json("nodes"), R"(value {"root":"~"})"},
      {norva::error("boom"), R"(value {"root":"~"})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.expected);
    brain::FakeServerForTesting up(true, [&](std::string_view, const Json&) { return c.data; });
    EXPECT_EQ(run(keyed, none), c.expected);
    // The call was made once even where the reply is the fallback: lacking data is judged after
    // the answer and does not cause another request.
    EXPECT_EQ(up.calls.size(), 1u);
  }
}

// A row that refuses runs under the result runner: down, it refuses with its text and sends
// nothing; a failed call is refused with the call's own text, or with the row's when it names one.
TEST(Frame, ARowThatRefusesRejectsTheCallInsteadOfAnsweringAValue) {
  // `own_text` leaves `failed` unset, so the server's text passes through; `fixed_text` names a
  // refusal, which replaces that text. Both refuse alike when the server is down.
  Row own_text{.name = "p10", .down = refused("Start it."), .op = "status"};
  Row fixed_text{
      .name = "p11", .down = refused("Start it."), .failed = refused("Try again."), .op = "status"};
  // The runner is fixed when the command is made, from whether the row may refuse at all, and not
  // from how a given call ends.
  for (const Row* row : {&own_text, &fixed_text}) {
    EXPECT_EQ(command_of(*row).runner, ipc::Runner::off_thread_result) << row->name;
  }
  EXPECT_EQ(command_of({.name = "p12", .down = offline_refusal()}).runner, ipc::Runner::off_thread);
  const ipc::Payload none = ipc::Payload::of(Json::object());
  {
    brain::FakeServerForTesting down(false, nullptr);
    EXPECT_EQ(run(own_text, none), "reject Start it.");
    EXPECT_TRUE(down.calls.empty());
  }
  {
    brain::FakeServerForTesting failing(true, [](std::string_view, const Json&) -> Result<Json> {
      return norva::error("server said no");
    });
    EXPECT_EQ(run(own_text, none), "reject server said no");
    EXPECT_EQ(run(fixed_text, none), "reject Try again.");
  }
  // Under the result runner a successful call still answers a plain value.
  brain::FakeServerForTesting up(true, echo_body);
  EXPECT_EQ(run(own_text, none), R"(value {"sent":{}})");
}

// The kinds of whole numbers, plain numbers and lists: each read by its reader, named in the
// table's notation, and sent as read.
TEST(Frame, NumberAndListKindsAreReadAndNamedByTheirReaders) {
  // Covers the kinds that `every_kind` leaves out, so the two rows together go through all of
  // `Kind`.
  Row row{.name = "probe_numbers",
          .args = {integer("id"), optional_unsigned("limit", 8), optional_number("threshold"),
                   integer_list("ids"), json_list("items")},
          .down = offline_refusal(),
          .op = "status"};
  // Copied into pairs so that one comparison checks the keys, the type names and their order,
  // which is the order of the row. A "?" marks an optional kind; the default of 8 for `limit` does
  // not show in the notation.
  std::vector<std::pair<std::string, std::string>> params;
  for (const auto& p : command_of(row).params) params.emplace_back(p.key, p.type);
  EXPECT_EQ(params, (std::vector<std::pair<std::string, std::string>>{{"id", "int"},
                                                                      {"limit", "uint?"},
                                                                      {"threshold", "float?"},
                                                                      {"ids", "int list"},
                                                                      {"items", "json list"}}));
  const std::string bad = "reject invalid args `";
  const std::string at = "` for command `probe_numbers`: ";
  const Json full{
      {"id", -1}, {"limit", 3}, {"threshold", 0.5}, {"ids", {1, 2}}, {"items", {1, "x"}}};
  // A null `limit` is sent as 8, its default, while a null `threshold` stays null because it has
  // none. -1 is a good `id` but not a good `limit`, which is unsigned. In {1, 2.5} one bad element
  // rejects the whole list, and the text names the list's key, not the element's position.
  struct Case {
    Json payload;
    std::string expected;
  } cases[] = {
      {full, R"(value {"sent":{"id":-1,"ids":[1,2],"items":[1,"x"],"limit":3,"threshold":0.5}})"},
      {with(with(full, "limit", nullptr), "threshold", nullptr),
       R"(value {"sent":{"id":-1,"ids":[1,2],"items":[1,"x"],"limit":8,"threshold":null}})"},
      {without(full, "id"), bad + "id" + at + "command probe_numbers missing required key id"},
      {with(full, "limit", -1),
       bad + "limit" + at + "invalid value: negative integer, expected u64"},
      {with(full, "threshold", "0.5"),
       bad + "threshold" + at + "invalid type: string, expected f64"},
      {with(full, "ids", {1, 2.5}),
       bad + "ids" + at + "invalid type: floating point, expected i64"},
      {with(full, "items", Json::object()),
       bad + "items" + at + "invalid type: map, expected a sequence"},
  };
  brain::FakeServerForTesting server(true, echo_body);
  for (const auto& c : cases) {
    // These cases have no name of their own, so the payload itself labels a failure.
    SCOPED_TRACE(c.payload.dump());
    EXPECT_EQ(run(row, ipc::Payload::of(c.payload)), c.expected);
  }
}

TEST(Frame, AGuardedRowFindingTheServerDownBuildsNoBody) {
  // Both rows share this counter and one server that is down, so the guarded row has to run and be
  // checked for 0 before the unguarded one raises it to 1.
  int built = 0;
  auto counting = [&built](const Args&) {
    ++built;
    return Json::object();
  };
  Row guarded{.name = "p7", .down = unavailable_refusal(), .op = "status", .body = counting};
  Row unguarded{.name = "p8", .shape = Shape::unguarded, .op = "status", .body = counting};
  brain::FakeServerForTesting down(false, nullptr);
  EXPECT_EQ(run(guarded, ipc::Payload::of(Json::object())),
            R"(value {"ok":false,"unavailable":true})");
  EXPECT_EQ(built, 0);
  EXPECT_TRUE(down.calls.empty());
  EXPECT_EQ(run(unguarded, ipc::Payload::of(Json::object())),
            R"(value {"error":"tovak not running","ok":false})");
  EXPECT_EQ(built, 1) << "an unguarded row sends its body and learns from the call";
}

// Payloads are parsed from text because the distinction lies in the spelling: 2 and 2.0 are equal
// numbers, but only the first is read as an integer.
TEST(Frame, AnIntegerIsJudgedByHowItWasWritten) {
  Row row{.name = "probe_int",
          .args = {optional_integer("days")},
          .down = offline_refusal(),
          .op = "status"};
  const std::string bad = "reject invalid args `days` for command `probe_int`: ";
  // The two values just outside the range fail differently. 9223372036854775808 still fits an
  // unsigned 64-bit integer, so it is reported as out of range; -9223372036854775809 fits no
  // 64-bit integer, is parsed as floating point, and is rejected for its type.
  struct Case {
    const char* written;
    std::string expected;
  } cases[] = {
      {R"({"days":2})", R"(value {"sent":{"days":2}})"},
      {R"({"days":-0})", R"(value {"sent":{"days":0}})"},
      {R"({"days":2.0})", bad + "invalid type: floating point, expected i64"},
      {R"({"days":1e0})", bad + "invalid type: floating point, expected i64"},
      {R"({"days":-9223372036854775808})", R"(value {"sent":{"days":-9223372036854775808}})"},
      {R"({"days":9223372036854775807})", R"(value {"sent":{"days":9223372036854775807}})"},
      {R"({"days":9223372036854775808})",
       bad + "invalid value: integer out of range, expected i64"},
      {R"({"days":-9223372036854775809})", bad + "invalid type: floating point, expected i64"},
  };
  brain::FakeServerForTesting server(true, echo_body);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.written);
    auto payload = norva::parse_json(c.written);
    // A text that does not parse ends the test here, before the result is dereferenced.
    ASSERT_TRUE(payload);
    EXPECT_EQ(run(row, ipc::Payload::of(*payload)), c.expected);
  }
}

// A row with arguments is a `task`, one without is a `task_no_args`; the row never states this, it
// follows from `args`.
TEST(Frame, TheCommandMatchesTheCommandTablesNotation) {
  ipc::Command all = command_of(every_kind());
  EXPECT_EQ(all.way, ipc::Way::task);
  EXPECT_EQ(all.runner, ipc::Runner::off_thread);
  std::vector<std::pair<std::string, std::string>> params;
  for (const auto& p : all.params) params.emplace_back(p.key, p.type);
  EXPECT_EQ(params, (std::vector<std::pair<std::string, std::string>>{{"name", "text"},
                                                                      {"note", "text?"},
                                                                      {"on", "bool"},
                                                                      {"fresh", "bool?"},
                                                                      {"page", "int?"},
                                                                      {"selection", "json"},
                                                                      {"filter", "json?"},
                                                                      {"ids", "text list"}}));
  ipc::Command none = command_of({.name = "probe_none", .down = offline_refusal()});
  EXPECT_EQ(none.way, ipc::Way::task_no_args);
  EXPECT_TRUE(none.params.empty());
}

TEST(Frame, RowsThatCannotWorkAreRefusedWhenTheyAreMade) {
  // Writing such a row down is harmless; the panic comes when a command is made of it. An
  // unguarded row has no down reply to give, so it can neither carry one nor answer
  // `same_as_down`. The last three set `needs`, yet a failed call would answer the error, a
  // refusal with the call's own text, or an unguarded row's error, and not the down reply that
  // `needs` promises.
  const Row rows[] = {
      {.name = ""},
      {.name = "guarded_without_down"},
      {.name = "unguarded_with_down", .shape = Shape::unguarded, .down = offline_refusal()},
      {.name = "unguarded_same_as_down", .shape = Shape::unguarded, .failed = same_as_down},
      {.name = "needs_but_keeps_the_error",
       .down = offline_refusal(),
       .failed = keep_error,
       .needs = "nodes"},
      {.name = "needs_but_refuses", .down = refused("down"), .needs = "nodes"},
      {.name = "needs_unguarded", .shape = Shape::unguarded, .needs = "nodes"},
  };
  for (const auto& row : rows) {
    EXPECT_THROW(command_of(row), norva::Panic) << row.name;
  }
}

TEST(Frame, AnOperationOutsideTheTableKillsTheBodyRatherThanGuessATimeout) {
  brain::FakeServerForTesting server(true, echo_body);
  // The server is up and would echo any body, so the missing table entry is what has to stop the
  // call. The panic must come out as an exception and not as the row's down reply, which would
  // hide a misspelled operation.
  Row row{.name = "probe_unknown", .down = offline_refusal(), .op = "no_such_operation"};
  EXPECT_THROW(command_of(row).read_and_run(ipc::Payload::of(Json::object())), norva::Panic);
}

TEST(Frame, EveryRegisteredRowCallsAnOperationOfTheTable) {
  // Covers rows made through `forwarder` and linked into this program; the rows the tests above
  // pass to `command_of` are not among them.
  for (const auto& row : registered_rows()) {
    // The same fallback the row itself uses: the command's own name when `op` is empty.
    std::string_view op = row->op.empty() ? row->name : row->op;
    EXPECT_TRUE(tovak::timeout_of(op).has_value()) << row->name << " calls " << op;
    // `forwarder` keeps the row, but the command is registered separately, so this catches a row
    // whose command never reached an `ipc::Registration`.
    EXPECT_NE(ipc::Registry::global().find(row->name), nullptr) << row->name;
  }
}

}  // namespace
}  // namespace commands

/*
 * Drives a dispatcher over a small registry of made-up commands and checks the exact replies:
 * which names resolve, how JSON arguments become typed parameters, what the errors say, and how a
 * body that throws is answered and logged. The fixture's constructor registers the commands, and
 * its call helper turns the callback-style invoke into a blocking call that returns a Reply. Some
 * bodies echo what they received, so the reply shows what the argument readers produced, while
 * others panic or throw on purpose. The last test builds its own registry and dispatcher but
 * shares the fixture's pool.
 */
#include "ipc/dispatcher.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <future>
#include <optional>

#include "core/panic.h"
#include "crash/crash.h"
#include "testing/temp_home.h"

namespace ipc {
namespace {

using norva::Json;
using testing::HasSubstr;
using testing::MatchesRegex;

// An argument type of the tests' own, read through from_json. Its kTypeName shows up in the error
// for a value that is not a map ("expected struct test::Pair"), and the error from_json returns
// becomes the reason in the argument error, as with "missing field `right`".
struct Pair {
  static constexpr std::string_view kTypeName = "test::Pair";
  std::string left;
  std::int64_t right = 0;
  static norva::Result<Pair> from_json(const Json& j) {
    auto left = j.find("left");
    // A `left` of the wrong type is reported in the same words as an absent one.
    if (left == j.end() || !left->is_string()) return norva::error("missing field `left`");
    auto right = j.find("right");
    if (right == j.end() || !right->is_number_integer())
      return norva::error("missing field `right`");
    return Pair{left->get<std::string>(), right->get<std::int64_t>()};
  }
};

// The result of the typed commands. to_record fills `path` before `count`, and the reply must keep
// that order, although sorted keys would put `count` first.
struct Listing {
  std::string path;
  std::int64_t count;
  norva::Record to_record() const {
    norva::Record r;
    r["path"] = path;
    r["count"] = count;
    return r;
  }
};

// A registry of commands shaped like the real table's rows, made for these tests only.
class DispatchTest : public ::testing::Test {
 protected:
  // Members are built in the order they are declared, so registry_ and pool_ must stay above
  // dispatcher_ in the class. The rows are added after the dispatcher is built, so the tests pass
  // only if it sees later additions.
  DispatchTest() : dispatcher_(registry_, pool_) {
    // Keys pair with the lambda's parameters by position, so the two lists must keep the same
    // length and order.
    registry_.add(immediate("echo_all",
                            {"text", "flag", "num", "real", "any", "texts", "nums", "anys", "pair"},
                            [](std::string text, bool flag, std::int64_t num, double real, Json any,
                               std::vector<std::string> texts, std::vector<std::int64_t> nums,
                               std::vector<Json> anys, Pair pair) {
                              return Json{{"text", text},
                                          {"flag", flag},
                                          {"num", num},
                                          {"real", real},
                                          {"any", any},
                                          {"texts", texts},
                                          {"nums", nums},
                                          {"anys", anys},
                                          {"pair", pair.left + ":" + std::to_string(pair.right)}};
                            }));
    registry_.add(task("optionals", Runner::off_thread,
                       {"text", "flag", "num", "big", "small", "real", "texts", "any"},
                       [](std::optional<std::string> text, std::optional<bool> flag,
                          std::optional<std::int64_t> num, std::optional<std::uint64_t> big,
                          std::optional<std::uint32_t> small, std::optional<double> real,
                          std::optional<std::vector<std::string>> texts, std::optional<Json> any) {
                         // Only presence is reported, so `false`, 0 and an empty list all count as
                         // "some".
                         auto show = [](bool has) { return has ? "some" : "none"; };
                         return Json::array({show(text.has_value()), show(flag.has_value()),
                                             show(num.has_value()), show(big.has_value()),
                                             show(small.has_value()), show(real.has_value()),
                                             show(texts.has_value()), show(any.has_value())});
                       }));
    registry_.add(task("two", Runner::off_thread, {"first", "second"},
                       [](std::string, std::string) { return Json("ran"); }));
    registry_.add(task("no_args", Runner::off_thread, [] { return Json{{"ok", true}}; }));
    // The return type is spelled out because a body with no return statement would deduce void.
    registry_.add(task("dies", Runner::off_thread, {"message"},
                       [](std::string message) -> Json { norva::panic(message); }));
    registry_.add(task("dies_result", Runner::off_thread_result, {"message"},
                       [](std::string message) -> norva::Result<Json> { norva::panic(message); }));
    registry_.add(task("dies_thumb", Runner::preview_thumb, {"message"},
                       [](std::string message) -> Json { norva::panic(message); }));
    // An int carries no text, so this death has no message to report.
    registry_.add(task("dies_silently", Runner::off_thread, []() -> Json { throw 42; }));
    registry_.add(task("out_of_range", Runner::off_thread_typed, []() -> norva::Result<Listing> {
      std::vector<int> empty;
      // at(3) on an empty vector throws std::out_of_range, so this covers a library exception
      // rather than a panic.
      return Listing{"p", empty.at(3)};
    }));
    registry_.add(immediate("dies_now", []() -> Json { norva::panic("immediate"); }));
    registry_.add(task("typed", Runner::off_thread_typed, {"path"},
                       [](std::string path) -> norva::Result<Listing> {
                         if (path.empty()) return norva::error("path required");
                         return Listing{path, 2};
                       }));
  }

  // The callback writes into a promise on this stack frame, so a handled call has to wait for the
  // future before returning. For an unhandled name the rejection is built here from
  // not_found_text, since waiting for an answer that is not coming would hang the test.
  Reply call(std::string_view name, ipc::Payload payload) {
    std::promise<Reply> answer;
    auto future = answer.get_future();
    bool handled = dispatcher_.invoke(name, std::move(payload), "main",
                                      [&answer](Reply r) { answer.set_value(std::move(r)); });
    if (!handled) return Reply::reject(not_found_text(name));
    return future.get();
  }
  Reply call(std::string_view name, Json args) { return call(name, Payload::of(std::move(args))); }

  // Members are destroyed in reverse order, so the temporary home outlives the dispatcher and the
  // pool.
  testing_support::TempHome home_;
  Registry registry_;
  norva::BlockingPool pool_;
  Dispatcher dispatcher_;
};

TEST_F(DispatchTest, NamesMatchExactly) {
  EXPECT_TRUE(call("no_args", Json::object()).ok);
  // Near misses of a real name: other case, trailing space, dash for underscore, one letter short,
  // one letter too many, and empty.
  for (std::string name : {"No_args", "no_args ", "no-args", "no_arg", "no_argss", ""}) {
    Reply reply = call(name, Json::object());
    EXPECT_FALSE(reply.ok);
    EXPECT_EQ(reply.error, "Command " + name + " not found");
  }
}

TEST_F(DispatchTest, EveryParameterTypeReadsItsValue) {
  // `real` is sent as the integer 2 and comes back as 2.0, `any` accepts null as a value, and
  // `extra` matches no parameter and is ignored.
  Json args = {{"text", "t"},       {"flag", true},     {"num", -3},
               {"real", 2},         {"any", nullptr},   {"texts", {"a", "b"}},
               {"nums", {1, 2}},    {"anys", {1, "x"}}, {"pair", {{"left", "l"}, {"right", 9}}},
               {"extra", "ignored"}};
  Reply reply = call("echo_all", args);
  ASSERT_TRUE(reply.ok) << reply.error;
  EXPECT_EQ(
      reply.value_json,
      R"({"any":null,"anys":[1,"x"],"flag":true,"num":-3,"nums":[1,2],"pair":"l:9","real":2.0,"text":"t","texts":["a","b"]})");
}

TEST_F(DispatchTest, ArgumentErrorsNameTheKeyAndTypesButNeverTheValue) {
  // Each case below replaces one entry of these valid arguments, so the replaced key is the only
  // one an error can rightly name.
  Json good = {{"text", "t"},
               {"flag", true},
               {"num", 1},
               {"real", 1.5},
               {"any", 1},
               {"texts", Json::array()},
               {"nums", Json::array()},
               {"anys", Json::array()},
               {"pair", {{"left", "l"}, {"right", 1}}}};
  // 18446744073709551615 is 2^64 - 1, an integer but beyond the i64 maximum of 2^63 - 1, hence
  // "out of range" and not a wrong type. A bad list element, such as the 7 in `texts`, is reported
  // under the list's own key without its index.
  struct Case {
    std::string key;
    Json value;
    std::string reason;
  } cases[] = {
      {"text", 12345, "invalid type: integer, expected a string"},
      {"text", nullptr, "invalid type: null, expected a string"},
      {"flag", "secret-yes", "invalid type: string, expected a boolean"},
      {"num", 1.5, "invalid type: floating point, expected i64"},
      {"num", 18446744073709551615ull, "invalid value: integer out of range, expected i64"},
      {"real", "1.5", "invalid type: string, expected f64"},
      {"texts", {"a", 7}, "invalid type: integer, expected a string"},
      {"texts", "a", "invalid type: string, expected a sequence"},
      {"nums", {1.5}, "invalid type: floating point, expected i64"},
      {"anys", Json::object(), "invalid type: map, expected a sequence"},
      {"pair", {{"left", "l"}}, "missing field `right`"},
      {"pair", Json::array(), "invalid type: sequence, expected struct test::Pair"},
  };
  for (const auto& c : cases) {
    Json args = good;
    args[c.key] = c.value;
    Reply reply = call("echo_all", args);
    ASSERT_FALSE(reply.ok) << c.key;
    EXPECT_EQ(reply.error, "invalid args `" + c.key + "` for command `echo_all`: " + c.reason);
    // The cases for `flag` and `text` send these two values, so an error that echoed its input
    // would contain one of them.
    EXPECT_THAT(reply.error, Not(HasSubstr("secret-yes")));
    EXPECT_THAT(reply.error, Not(HasSubstr("12345")));
  }
}

TEST_F(DispatchTest, MissingKeysAndNonObjectPayloads) {
  EXPECT_EQ(call("two", Json{{"second", "x"}}).error,
            "invalid args `first` for command `two`: command two missing required key first");
  // Only the first unreadable argument is named.
  EXPECT_EQ(call("two", Json::array({"a", "b"})).error,
            "invalid args `first` for command `two`: command two missing required key first");
  // A payload that is not an object has no named keys, so it fails like an object without `first`.
  EXPECT_EQ(call("two", Json("text")).error,
            "invalid args `first` for command `two`: command two missing required key first");
  EXPECT_EQ(call("two", Payload::bytes()).error,
            "invalid args `first` for command `two`: command two expected a value for key first "
            "but the IPC call used a bytes payload");
  // With no parameters there is no key to look up, so neither a bytes payload nor a bare string is
  // an error.
  EXPECT_TRUE(call("no_args", Payload::bytes()).ok);
  EXPECT_TRUE(call("no_args", Json("anything")).ok);
}

TEST_F(DispatchTest, OptionalsTreatNullAsAbsentAndStillCheckTypes) {
  EXPECT_EQ(call("optionals", Json::object()).value_json,
            R"(["none","none","none","none","none","none","none","none"])");
  // Starts as JSON null and turns into an object at the first assignment by key.
  Json nulls;
  for (auto key : {"text", "flag", "num", "big", "small", "real", "texts", "any"})
    nulls[key] = nullptr;
  EXPECT_EQ(call("optionals", nulls).value_json,
            R"(["none","none","none","none","none","none","none","none"])");
  Json values = {{"text", "t"},
                 {"flag", false},
                 {"num", -1},
                 {"big", 5},
                 {"small", 4294967295u},
                 {"real", 0},
                 {"texts", Json::array()},
                 {"any", {{"k", 1}}}};
  EXPECT_EQ(call("optionals", values).value_json,
            R"(["some","some","some","some","some","some","some","some"])");

  // 4294967296 is 2^32, one above the largest u32, which the values above accept. Each key is sent
  // alone, which works because the other parameters are optional.
  struct Case {
    std::string key;
    Json value;
    std::string reason;
  } cases[] = {
      {"big", -1, "invalid value: negative integer, expected u64"},
      {"small", 4294967296ull, "invalid value: integer out of range, expected u32"},
      {"small", -1, "invalid value: negative integer, expected u32"},
      {"flag", 1, "invalid type: integer, expected a boolean"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(call("optionals", Json{{c.key, c.value}}).error,
              "invalid args `" + c.key + "` for command `optionals`: " + c.reason);
  }
}

TEST_F(DispatchTest, TypedRecordsKeepFieldOrderAndErrorsReject) {
  Reply reply = call("typed", Json{{"path", "/x"}});
  EXPECT_EQ(reply.value_json, R"({"path":"/x","count":2})");
  // An error the body returns is passed on as it is, without the prefix that a dying body gets.
  EXPECT_EQ(call("typed", Json{{"path", ""}}).error, "path required");
}

TEST_F(DispatchTest, ADyingBodyIsAnsweredInItsRunnersShapeAndRecorded) {
  // Holds quotes, a backslash and a newline to exercise their escapes. In the expected form below,
  // the newline has become a backslash and an n, which keeps the text on one line.
  const std::string message = "boom \"quoted\" \\ line\nnext";
  const std::string quoted = R"("boom \"quoted\" \\ line\nnext")";
  auto log = crash::log_path();

  Reply object = call("dies", Json{{"message", message}});
  ASSERT_TRUE(object.ok);
  auto value = Json::parse(object.value_json.view());
  EXPECT_EQ(value.size(), 2u);
  EXPECT_EQ(value["unavailable"], true);
  EXPECT_THAT(value["error"].get<std::string>(),
              MatchesRegex("background task failed: task [0-9]+ panicked with message .*"));
  EXPECT_THAT(value["error"].get<std::string>(), HasSubstr(" panicked with message " + quoted));
  // Checked on the raw text, since the parsed value would not show the order of the keys.
  EXPECT_THAT(object.value_json.str(), MatchesRegex(R"(\{"error":.*,"unavailable":true\})"));

  Reply rejected = call("dies_result", Json{{"message", "plain"}});
  EXPECT_FALSE(rejected.ok);
  EXPECT_THAT(rejected.error,
              MatchesRegex(R"(background task failed: task [0-9]+ panicked with message "plain")"));

  Reply thumb = call("dies_thumb", Json{{"message", "thumb"}});
  auto thumb_value = Json::parse(thumb.value_json.view());
  EXPECT_EQ(thumb_value["ok"], false);
  // MatchesRegex has to match the whole string, so this also proves that the thumb shape leaves
  // out the "background task failed: " prefix.
  EXPECT_THAT(thumb_value["error"].get<std::string>(),
              MatchesRegex(R"(task [0-9]+ panicked with message "thumb")"));

  auto silent = Json::parse(call("dies_silently", Json::object()).value_json.view());
  // The pattern ends at "panicked", so a message after it would fail the match.
  EXPECT_THAT(silent["error"].get<std::string>(),
              MatchesRegex("background task failed: task [0-9]+ panicked"));

  // The wording of the exception belongs to the standard library, so only the presence of a
  // message is checked.
  EXPECT_THAT(call("out_of_range", Json::object()).error,
              MatchesRegex("background task failed: task [0-9]+ panicked with message .*"));

  Reply immediate_death = call("dies_now", Json::object());
  EXPECT_FALSE(immediate_death.ok);
  EXPECT_THAT(
      immediate_death.error,
      MatchesRegex(R"(background task failed: task [0-9]+ panicked with message "immediate")"));

  std::string records = testing_support::read_text(log);
  auto count = [&](std::string_view needle) {
    std::size_t n = 0;
    for (auto at = records.find(needle); at != std::string::npos; at = records.find(needle, at + 1))
      ++n;
    return n;
  };
  // One record for each death: dies, dies_result, dies_thumb, dies_silently, out_of_range and
  // dies_now. Only the thrown 42 has no text, hence the single non-string entry.
  EXPECT_EQ(count("=== panic at unix "), 6u);
  EXPECT_EQ(count("\nnon-string panic payload\n"), 1u);
  EXPECT_THAT(records, HasSubstr("\nplain\nat "));
  EXPECT_THAT(records, HasSubstr("dispatcher_test.cc:"));
}

TEST_F(DispatchTest, TaskCommandsRunSideBySide) {
  // Both calls must be running at once for either to finish.
  Registry registry;
  // A promise can only be moved; holding it by shared pointer lets the lambda that captures it be
  // copied.
  auto gate = std::make_shared<std::promise<void>>();
  auto opened = gate->get_future().share();
  // The wait is bounded, so a failure shows up as a "false" reply instead of a hang.
  registry.add(task("waits", Runner::off_thread, [opened] {
    return Json(opened.wait_for(std::chrono::seconds(10)) == std::future_status::ready);
  }));
  registry.add(task("opens", Runner::off_thread, [gate] {
    gate->set_value();
    return Json(true);
  }));
  Dispatcher dispatcher(registry, pool_);
  std::promise<Reply> first;
  std::promise<Reply> second;
  // "waits" goes in first, so a pool that ran one body at a time would be stuck on it: the gate
  // would stay shut for the full ten seconds and the first reply would be "false".
  dispatcher.invoke("waits", Payload{}, "spine", [&](Reply r) { first.set_value(r); });
  dispatcher.invoke("opens", Payload{}, "spine-fly", [&](Reply r) { second.set_value(r); });
  EXPECT_EQ(first.get_future().get().value_json, "true");
  EXPECT_EQ(second.get_future().get().value_json, "true");
}

}  // namespace
}  // namespace ipc

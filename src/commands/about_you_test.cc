/*
 * Runs the commands by name and compares their replies as JSON text, with a fake brain server that
 * is down, fails every call or answers with set data. The fake logs each call, so the tests also
 * pin what was sent, in which order, and that nothing was sent when the server is down or the
 * arguments are bad. Tests that could touch files make a temporary home first and look there for
 * files that must not appear.
 */
#include "commands/about_you.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "brain/link.h"
#include "ipc/command.h"
#include "testing/commands.h"
#include "testing/temp_home.h"

namespace commands {
namespace {

using brain::FakeServerForTesting;
using testing_support::answering;
using testing_support::parsed;
using testing_support::reply_text;
using testing_support::TempHome;

// Stands for a server that is up but whose call fails, which is a different path from one that is
// down: the call is made and logged first.
FakeServerForTesting::Reply failing() {
  return [](std::string_view, const Json&) -> norva::Result<Json> {
    return norva::error("error sending request: timed out");
  };
}

// Keys stand in alphabetical order because the dumped reply sorts them, and the comparison is on
// the exact text.
constexpr const char* kEmptyProfile =
    R"({"employers":[],"headline":"","name":"","ownCompanies":[],"ownProducts":[],"source":"",)"
    R"("summary":"","updatedAt":0,"usesTools":[]})";
constexpr const char* kUnavailable =
    R"({"error":"About you is not available right now.","ok":false})";

// One forward each: what it sends, and what it answers down, failed, and with data.
TEST(AboutYouCommands, ForwardsAndFallbacks) {
  // Each row runs against three servers, and `down` is the expected reply for both the absent and
  // the failing one. The id 9007199254740993 is 2^53 + 1, which a double would round to
  // 9007199254740992, so that row shows ids stay integers all the way. The remove row shows that
  // an argument the command does not declare is left out of the body.
  struct Case {
    const char* name;
    Json args;
    const char* body;
    const char* down;
    const char* data;      // the server's data
    const char* answered;  // what the command makes of it
  } cases[] = {
      {"about_you_list", Json::object(), "{}", R"({"facts":[]})",
       R"({"facts":[{"fact":"I run","id":1}]})", R"({"facts":[{"fact":"I run","id":1}]})"},
      // Data without `facts` is no list of facts; `facts` null is.
      {"about_you_list", Json::object(), "{}", R"({"facts":[]})", R"({"items":[]})",
       R"({"facts":[]})"},
      {"about_you_list", Json::object(), "{}", R"({"facts":[]})", R"({"facts":null})",
       R"({"facts":null})"},
      {"about_you_list", Json::object(), "{}", R"({"facts":[]})", "[1]", R"({"facts":[]})"},
      {"about_you_edit",
       {{"id", -3}, {"fact", " I swim "}},
       R"({"fact":" I swim ","id":-3})",
       kUnavailable,
       R"({"ok":true})",
       R"({"ok":true})"},
      {"about_you_edit",
       {{"id", 9007199254740993}, {"fact", ""}},
       R"({"fact":"","id":9007199254740993})",
       kUnavailable,
       "null",
       "null"},
      {"about_you_remove",
       {{"id", 4}, {"fact", "ignored"}},
       R"({"id":4})",
       kUnavailable,
       R"({"ok":false,"error":"That fact was not found."})",
       R"({"error":"That fact was not found.","ok":false})"},
      {"user_profile_get", Json::object(), "{}", kEmptyProfile, R"({"name":"Ann"})",
       R"({"name":"Ann"})"},
  };
  for (const auto& c : cases) {
    {
      // The answer "never" would show up in the reply if a command called a server that is down;
      // the empty log proves it did not even try.
      FakeServerForTesting down(false, answering(Json("never")));
      EXPECT_EQ(reply_text(c.name, c.args), c.down) << c.name;
      EXPECT_TRUE(down.calls.empty()) << c.name;
    }
    {
      FakeServerForTesting server(true, failing());
      EXPECT_EQ(reply_text(c.name, c.args), c.down) << c.name << " failed";
      // Exactly one call means a failure is not retried. It is an ASSERT because the lines below
      // index `calls[0]`, which must exist.
      ASSERT_EQ(server.calls.size(), 1u) << c.name;
      EXPECT_EQ(server.calls[0].op, c.name);
      EXPECT_EQ(server.calls[0].body.dump(), c.body) << c.name;
      EXPECT_EQ(server.calls[0].timeout_seconds, 20u) << c.name;
    }
    {
      // Data goes through unchanged, even null or an object with `ok` false; only the list command
      // replaces data that lacks `facts`.
      FakeServerForTesting server(true, answering(parsed(c.data)));
      EXPECT_EQ(reply_text(c.name, c.args), c.answered) << c.name << " " << c.data;
    }
  }
}

// A save that does not happen answers the profile as it can still be read, never an error.
TEST(AboutYouCommands, ProfileSaveFallsBackToARead) {
  TempHome home;
  {
    FakeServerForTesting down(false, answering(Json("never")));
    EXPECT_EQ(reply_text("user_profile_set", {{"profile", {{"name", "Ann"}}}}), kEmptyProfile);
    EXPECT_TRUE(down.calls.empty());
  }
  // Stored nowhere on this side.
  EXPECT_FALSE(std::filesystem::exists(home.path() / ".norva" / "user-profile.json"));
  {
    // A null profile counts as given and is sent as null, while a missing key is refused. One call
    // in the log shows that an answered save is not followed by a read.
    FakeServerForTesting server(true, answering(parsed(R"({"name":"Saved"})")));
    EXPECT_EQ(reply_text("user_profile_set", {{"profile", nullptr}}), R"({"name":"Saved"})");
    ASSERT_EQ(server.calls.size(), 1u);
    EXPECT_EQ(server.calls[0].body.dump(), R"({"profile":null})");
  }
  {
    // Fails the save but answers the read, so the reply can only come from the second call. The
    // save's error text must not reach the caller.
    FakeServerForTesting server(true, [](std::string_view op, const Json&) -> norva::Result<Json> {
      if (op == "user_profile_set") return norva::error("The profile is not valid.");
      return parsed(R"({"name":"As stored"})");
    });
    EXPECT_EQ(reply_text("user_profile_set", {{"profile", Json::array({1})}}),
              R"({"name":"As stored"})");
    // The order matters: the save goes first with the profile as given, here the array `[1]`, and
    // the read follows.
    ASSERT_EQ(server.calls.size(), 2u);
    EXPECT_EQ(server.calls[0].body.dump(), R"({"profile":[1]})");
    EXPECT_EQ(server.calls[1].op, "user_profile_get");
    EXPECT_EQ(server.calls[1].timeout_seconds, 20u);
  }
  {
    // With the save and the read both failing, the read's own fallback gives the empty profile;
    // two calls show that both were tried.
    FakeServerForTesting server(true, failing());
    EXPECT_EQ(reply_text("user_profile_set", {{"profile", "x"}}), kEmptyProfile);
    EXPECT_EQ(server.calls.size(), 2u);
  }
}

// Arguments are checked in the declared order and the first bad one is named: with `id` 3 and no
// `fact`, `id` passes and `fact` is reported. A fractional id such as 3.5 is refused rather than
// cut to 3.
TEST(AboutYouCommands, BadArgumentsSendAndWriteNothing) {
  TempHome home;
  struct Case {
    const char* name;
    Json args;
    const char* error;
  } cases[] = {
      {"about_you_edit",
       {{"id", "3"}, {"fact", "x"}},
       "invalid args `id` for command `about_you_edit`: invalid type: string, expected i64"},
      {"about_you_edit",
       {{"id", 3.5}, {"fact", "x"}},
       "invalid args `id` for command `about_you_edit`: invalid type: floating point, expected "
       "i64"},
      {"about_you_edit",
       {{"id", 3}},
       "invalid args `fact` for command `about_you_edit`: command about_you_edit missing required "
       "key fact"},
      {"about_you_remove",
       {{"id", nullptr}},
       "invalid args `id` for command `about_you_remove`: invalid type: null, expected i64"},
      {"user_profile_set", Json::object(),
       "invalid args `profile` for command `user_profile_set`: command user_profile_set missing "
       "required key profile"},
      {"about_me_set", Json::object(),
       "invalid args `args` for command `about_me_set`: command about_me_set missing required key "
       "args"},
      {"about_me_set",
       {{"args", Json::object()}},
       "invalid args `args` for command `about_me_set`: missing field `key`"},
      {"about_me_set",
       {{"args", {{"key", 1}}}},
       "invalid args `args` for command `about_me_set`: invalid type: integer, expected a "
       "string"},
      {"about_me_set",
       {{"args", {{"key", "bio"}, {"value", Json::array()}}}},
       "invalid args `args` for command `about_me_set`: invalid type: sequence, expected a "
       "string"},
      {"about_me_set",
       {{"args", {{"key", "bio"}, {"source", false}}}},
       "invalid args `args` for command `about_me_set`: invalid type: boolean, expected a "
       "string"},
  };
  for (const auto& c : cases) {
    // The server is up and would answer, so an empty log can only mean the arguments were refused
    // before sending.
    FakeServerForTesting server(true, answering(Json::object()));
    EXPECT_EQ(reply_text(c.name, c.args), std::string("rejected: ") + c.error);
    EXPECT_TRUE(server.calls.empty()) << c.name;
  }
  // Checked once after the loop, since all rows share one home: a single bad `about_me_set` that
  // wrote would leave the file behind.
  EXPECT_FALSE(std::filesystem::exists(home.path() / ".norva" / "about_me.json"));
}

// The about-me commands work from the store while the server is down.
TEST(AboutYouCommands, AboutMeSetAndGetWithTheServerDown) {
  TempHome home;
  FakeServerForTesting down(false, answering(Json("never")));
  // One call covers several rules: key and value are trimmed, a null label gives way to the
  // built-in one, and the unknown key `x` is ignored.
  Json view = parsed(reply_text(
      "about_me_set",
      {{"args", {{"key", " role_title "}, {"value", " Founder "}, {"label", nullptr}, {"x", 1}}}}));
  // The row sits at index 4 although it is the only fact set in this fresh home, so the view lists
  // unset facts too, each in its place.
  Json role = view["facts"][4];
  EXPECT_EQ(role["key"], "role_title");
  EXPECT_EQ(role["value"], "Founder");
  EXPECT_EQ(role["label"], "Role/title");
  EXPECT_EQ(role["section"], "Identity");
  EXPECT_EQ(role["source"], "user");
  EXPECT_EQ(role["status"], "confirmed");
  EXPECT_EQ(view["suggestions"], Json::array());
  // A set replies with the full view, the same one a later get returns.
  EXPECT_EQ(parsed(reply_text("about_me_get", Json::object())), view);
  // A value of only spaces trims to nothing and turns the fact back to missing; its row stays at
  // index 4.
  view = parsed(reply_text("about_me_set", {{"args", {{"key", "role_title"}, {"value", "  "}}}}));
  EXPECT_EQ(view["facts"][4]["status"], "missing");
  EXPECT_TRUE(down.calls.empty());
}

}  // namespace
}  // namespace commands

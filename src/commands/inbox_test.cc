/*
 * Exercises the inbox commands from request to reply, with a fake in place of the brain server and
 * a temporary home holding about_me.json. About-me ids are settled in that file, while other ids
 * go to the server, whose reply is recounted before it is returned. The fake records its calls,
 * which is how the tests tell what was sent from what was settled locally. Many replies are
 * compared as exact text, so key order and spacing count too.
 */
#include "commands/inbox.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "brain/link.h"
#include "core/store.h"
#include "ipc/command.h"
#include "testing/commands.h"
#include "testing/temp_home.h"
#include "tovak/call.h"

namespace commands {
namespace {

using brain::FakeServerForTesting;
using testing_support::parsed;
using testing_support::reply_text;
using testing_support::TempHome;

// The reply when there is no inbox to show, as with the server down. It has `items`, which a
// merged server reply has only if the server sent it.
constexpr const char* kEmptyInbox =
    R"({"approvals":[],"counts":{"approvals":0,"questions":0,"total":0},"items":[],"questions":[]})";

// One bad digit or byte empties the whole result, never just a part: "47 4" has an even length and
// a good first pair, yet fails at the space, and "e282" is valid hex that stops inside a
// three-byte character.
TEST(InboxHexValue, DecodesBytesThatAreUtf8) {
  struct Case {
    const char* hex;
    const char* text;
  } cases[] = {
      {"474d54", "GMT"}, {"474D54", "GMT"}, {"4a4B", "JK"},
      {"", ""},          {"474", ""},       {"47 4", ""},
      {"zz", ""},        {"0x47", ""},      {"e282ac", "\xE2\x82\xAC"},
      {"e282", ""},      {"ff", ""},        {"c0af", ""},  // overlong "/"
      {"eda080", ""},                                      // a surrogate
  };
  for (const auto& c : cases) EXPECT_EQ(decode_hex_value(c.hex), c.text) << c.hex;
  // Built with an explicit length, since a C string in the table would end at the zero byte and
  // look like the empty text of a failure.
  EXPECT_EQ(decode_hex_value("00"), std::string("\0", 1));
}

class InboxAboutMe : public ::testing::Test {
 protected:
  std::filesystem::path store_path() { return home_.path() / ".norva" / "about_me.json"; }
  bool stored() { return std::filesystem::exists(store_path()); }
  Json store() { return norva::read_json("about_me.json", Json("unreadable")); }
  TempHome home_;
};

// Each about-me id settled with the server down: what the store then holds.
TEST_F(InboxAboutMe, SettlesItemsInTheStore) {
  // For a suggestion only the exact "approve" stores a fact; other actions, "Approve" and "answer"
  // included, dismiss it. Hex keeps a colon in the value from splitting the id: 613a62 decodes to
  // "a:b", and the part after it is ignored. "aboutme:missing::" has four parts with an empty
  // third, so the empty key is dismissed.
  struct Case {
    const char* id;
    Json action;  // null: not given
    Json answer;
    const char* facts;      // {key: [value, label, section]} of the stored facts; null: no file
    const char* dismissed;  // [[key, value], ...]
  } cases[] = {
      {"aboutme:suggest:timezone:474d54", "approve", nullptr,
       R"({"timezone":["GMT","Time zone","Scheduling"]})", "[]"},
      {"aboutme:suggest:timezone:474D54", "approve", nullptr,
       R"({"timezone":["GMT","Time zone","Scheduling"]})", "[]"},
      {"aboutme:suggest:timezone:474d54", nullptr, nullptr, "{}", R"([["timezone","GMT"]])"},
      {"aboutme:suggest:timezone:474d54", "Approve", nullptr, "{}", R"([["timezone","GMT"]])"},
      {"aboutme:suggest:timezone:474d54", "answer", "x", "{}", R"([["timezone","GMT"]])"},
      // The fact is stored trimmed, the dismissed value as decoded.
      {"aboutme:suggest:timezone:20474d5420", "approve", nullptr,
       R"({"timezone":["GMT","Time zone","Scheduling"]})", "[]"},
      {"aboutme:suggest:timezone:20474d5420", "dismiss", nullptr, "{}",
       R"([["timezone"," GMT "]])"},
      {"aboutme:suggest:favourite_colour:616263:extra", "approve", nullptr,
       R"({"favourite_colour":["abc","Custom fact","Other"]})", "[]"},
      {"aboutme:suggest:work_email:613a62:c", "approve", nullptr,
       R"({"work_email":["a:b","Work email","Contact"]})", "[]"},
      {"aboutme:suggest:timezone", "approve", nullptr, nullptr, nullptr},
      {"aboutme:suggest:timezone", "dismiss", nullptr, nullptr, nullptr},
      {"aboutme:suggest:timezone:", "dismiss", nullptr, nullptr, nullptr},
      {"aboutme:suggest:timezone:474", "dismiss", nullptr, nullptr, nullptr},
      {"aboutme:suggest:timezone:47zz", "approve", nullptr, nullptr, nullptr},
      {"aboutme:suggest:timezone:c328", "dismiss", nullptr, nullptr, nullptr},
      {"aboutme:suggest:timezone:2009", "approve", nullptr, nullptr, nullptr},
      {"aboutme:missing:phone", "answer", "  +1 555 0100 ",
       R"({"phone":["+1 555 0100","Phone","Contact"]})", "[]"},
      {"aboutme:missing:phone:ignored", "answer", "x", R"({"phone":["x","Phone","Contact"]})",
       "[]"},
      {"aboutme:missing:phone", "answer", nullptr, nullptr, nullptr},
      {"aboutme:missing:phone", "answer", " \t ", nullptr, nullptr},
      {"aboutme:missing:phone", "dismiss", "x", "{}", R"([["phone","__missing__"]])"},
      {"aboutme:missing:phone", "approve", nullptr, "{}", R"([["phone","__missing__"]])"},
      {"aboutme:missing:phone", nullptr, nullptr, "{}", R"([["phone","__missing__"]])"},
      {"aboutme:missing::", "dismiss", nullptr, "{}", R"([["","__missing__"]])"},
      {"aboutme:other:x", "approve", nullptr, nullptr, nullptr},
      {"aboutme:", "approve", nullptr, nullptr, nullptr},
      {"aboutme:suggest", "approve", nullptr, nullptr, nullptr},
      {"aboutme:Suggest:timezone:474d54", "approve", nullptr, nullptr, nullptr},
  };
  // With the server down each reply is the empty inbox, so the outcome shows only in the store.
  FakeServerForTesting down(false, nullptr);
  for (const auto& c : cases) {
    // Starting without a store lets a missing file afterwards prove that nothing was written.
    std::filesystem::remove(store_path());
    Json args{{"id", c.id}, {"action", c.action}};
    // A null answer is left out of the arguments, whereas a null action is sent as null; the
    // command takes both as not given.
    if (!c.answer.is_null()) args["answer"] = c.answer;
    std::uint64_t before = norva::now_ms();
    EXPECT_EQ(reply_text("inbox_resolve", args), kEmptyInbox) << c.id;
    // These ids settle nothing but still get a normal reply. "aboutme:" splits into two parts
    // where three are needed, and 2009 decodes to a space and a tab, which is blank.
    if (!c.facts) {
      EXPECT_FALSE(stored()) << c.id << " " << c.action;
      continue;
    }
    ASSERT_TRUE(stored()) << c.id;
    Json s = store();
    Json facts = Json::object();
    for (const auto& f : s["facts"]) {
      facts[f["key"].get<std::string>()] = {f["value"], f["label"], f["section"]};
      EXPECT_EQ(f["source"], "inbox");
      EXPECT_EQ(f["status"], "confirmed");
    }
    EXPECT_EQ(facts, parsed(c.facts)) << c.id << " " << c.action;
    Json dismissed = Json::array();
    for (const auto& d : s["dismissed"]) {
      // Exactly key, value and dismissedAt.
      EXPECT_EQ(d.size(), 3u);
      EXPECT_GE(d["dismissedAt"].get<std::uint64_t>(), before);
      EXPECT_LE(d["dismissedAt"].get<std::uint64_t>(), norva::now_ms());
      dismissed.push_back({d["key"], d["value"]});
    }
    EXPECT_EQ(dismissed, parsed(c.dismissed)) << c.id << " " << c.action;
  }
  // Checked after the loop, so it covers each case above, including the inbox reply that follows a
  // settled item.
  EXPECT_TRUE(down.calls.empty());
}

// Dismissals only ever append, even an equal one; an approval replaces the fact of that key and
// leaves everything else in the store as it was.
TEST_F(InboxAboutMe, KeepsTheRestOfTheStore) {
  // Holds an unrelated member, a second fact and an earlier dismissal, the parts a careless
  // rewrite of the store would lose.
  testing_support::write_text(store_path(), R"({"extra":{"kept":true},
    "facts":[{"key":"timezone","value":"UTC"},{"key":"bio","value":"Hi"}],
    "dismissed":[{"key":"timezone","value":"GMT","dismissedAt":1}]})");
  FakeServerForTesting down(false, nullptr);
  // Without an action this dismisses "GMT", which is already dismissed, so an equal entry is
  // added.
  reply_text("inbox_resolve", {{"id", "aboutme:suggest:timezone:474d54"}});
  // The space makes the hex seven characters long; an odd length decodes to nothing, so this
  // approval changes nothing.
  reply_text("inbox_resolve", {{"id", "aboutme:suggest:timezone:4345 54"}, {"action", "approve"}});
  reply_text("inbox_resolve", {{"id", "aboutme:suggest:timezone:434554"}, {"action", "approve"}});
  Json s = store();
  EXPECT_EQ(s["extra"], parsed(R"({"kept":true})"));
  ASSERT_EQ(s["dismissed"].size(), 2u);
  EXPECT_EQ(s["dismissed"][0], parsed(R"({"key":"timezone","value":"GMT","dismissedAt":1})"));
  EXPECT_EQ(s["dismissed"][1]["value"], "GMT");
  // The replaced fact moves to the end: "bio" is now first, and "timezone" follows with "CET" in
  // place of "UTC".
  ASSERT_EQ(s["facts"].size(), 2u);
  EXPECT_EQ(s["facts"][0], parsed(R"({"key":"bio","value":"Hi"})"));
  EXPECT_EQ(s["facts"][1]["value"], "CET");
}

// A store this side cannot use is kept beside the new one, never lost.
TEST_F(InboxAboutMe, AnUnusableStoreIsKeptAside) {
  FakeServerForTesting down(false, nullptr);
  for (const char* content :
       {"[1,2]", "{\"facts\":{\"a\":1}}", "{\"dismissed\":\"no\"}", "{not json", "\"text\""}) {
    // The whole folder goes, or the copy kept in the previous round would be counted again.
    std::filesystem::remove_all(home_.path() / ".norva");
    testing_support::write_text(store_path(), content);
    // With no action the question is dismissed, which gives the new store one dismissal and no
    // facts.
    reply_text("inbox_resolve", {{"id", "aboutme:missing:bio"}});
    Json s = store();
    EXPECT_EQ(s["dismissed"].size(), 1u) << content;
    EXPECT_EQ(s["facts"], Json::array()) << content;
    int kept = 0;
    for (const auto& entry : std::filesystem::directory_iterator(home_.path() / ".norva")) {
      if (entry.path().filename().string().starts_with("about_me.json.corrupt-")) {
        EXPECT_EQ(testing_support::read_text(entry.path()), content);
        ++kept;
      }
    }
    EXPECT_EQ(kept, 1) << content;
  }
}

// About-me ids never go to the server, not even while it runs; it is only asked for the inbox.
TEST_F(InboxAboutMe, NeverSentToTheServer) {
  // Gives the same reply to any operation, so only the recorded call shows which one was asked
  // for.
  FakeServerForTesting server(true, [](std::string_view, const Json&) -> norva::Result<Json> {
    return parsed(R"({"approvals":[{"id":"m1"}],"counts":{}})");
  });
  EXPECT_EQ(reply_text("inbox_resolve",
                       {{"id", "aboutme:suggest:timezone:474d54"}, {"action", "approve"}}),
            R"({"approvals":[{"id":"m1"}],"counts":{"approvals":1,"questions":0,"total":1},)"
            R"("questions":[]})");
  // The single call is the reload of the inbox, with its own limit of 20 seconds.
  ASSERT_EQ(server.calls.size(), 1u);
  EXPECT_EQ(server.calls[0].op, "inbox_list");
  EXPECT_EQ(server.calls[0].timeout_seconds, 20u);
  EXPECT_EQ(store()["facts"][0]["value"], "GMT");
}

// The about-me prefix is matched by case and needs its colon, so "AboutMe:..." and "aboutme" are
// the server's. The answer is sent untrimmed, and an empty action stays empty because only an
// absent one becomes "dismiss".
TEST(InboxResolve, OtherItemsGoToTheServer) {
  TempHome home;
  struct Case {
    Json args;
    const char* body;
  } cases[] = {
      {{{"id", "m1"}}, R"({"action":"dismiss","answer":null,"id":"m1"})"},
      {{{"id", "AboutMe:suggest:timezone:474d54"}, {"action", "approve"}},
       R"({"action":"approve","answer":null,"id":"AboutMe:suggest:timezone:474d54"})"},
      {{{"id", "ABOUTME:missing:x"}, {"action", "answer"}, {"answer", " A "}},
       R"({"action":"answer","answer":" A ","id":"ABOUTME:missing:x"})"},
      {{{"id", "aboutme"}, {"action", nullptr}, {"answer", nullptr}},
       R"({"action":"dismiss","answer":null,"id":"aboutme"})"},
      {{{"id", ""}, {"action", ""}}, R"({"action":"","answer":null,"id":""})"},
  };
  for (const auto& c : cases) {
    {
      // The inner block ends this fake before the next is made. While the server is down the item
      // is not sent, and the inbox is answered instead.
      FakeServerForTesting down(false, nullptr);
      EXPECT_EQ(reply_text("inbox_resolve", c.args), kEmptyInbox);
      EXPECT_TRUE(down.calls.empty());
    }
    FakeServerForTesting server(true, [](std::string_view, const Json&) -> norva::Result<Json> {
      // The total of 9 and the text under `questions` are both replaced: two approvals and no
      // questions give a total of 2, while `extra` passes through.
      return parsed(R"({"approvals":[1,2],"counts":{"total":9},"extra":1,"questions":"no"})");
    });
    EXPECT_EQ(reply_text("inbox_resolve", c.args),
              R"({"approvals":[1,2],"counts":{"approvals":2,"questions":0,"total":2},"extra":1,)"
              R"("questions":[]})");
    // A reply that has `counts` is used as the inbox, so no second call follows.
    ASSERT_EQ(server.calls.size(), 1u);
    EXPECT_EQ(server.calls[0].op, "inbox_resolve");
    EXPECT_EQ(server.calls[0].body.dump(), c.body);
    EXPECT_EQ(server.calls[0].timeout_seconds, 120u);
  }
  EXPECT_FALSE(std::filesystem::exists(home.path() / ".norva" / "about_me.json"));
}

// A settled item whose reply is no inbox, or whose call did not get through: the inbox is asked
// for again.
TEST(InboxResolve, ReplyWithoutCountsOrFailedAsksForTheInbox) {
  // The array has `counts` only inside its element, so it is no inbox either. "error" is a marker
  // that makes the fake fail with a broken body, which is not a refusal.
  for (const char* reply : {R"({"ok":true})", "null", R"([{"counts":1}])", "error"}) {
    FakeServerForTesting server(true,
                                [reply](std::string_view op, const Json&) -> norva::Result<Json> {
                                  // A null `counts` is enough to pass as an inbox, since the
                                  // numbers come from the lists.
                                  if (op == "inbox_list")
                                    return parsed(R"({"counts":null,"questions":[{"id":"q"}]})");
                                  // Wrapped in a string_view to compare the text, not the
                                  // pointers.
                                  if (std::string_view(reply) == "error")
                                    return norva::error(std::string(tovak::kBodyBroken));
                                  return parsed(reply);
                                });
    EXPECT_EQ(reply_text("inbox_resolve", {{"id", "x"}}),
              R"({"approvals":[],"counts":{"approvals":0,"questions":1,"total":1},)"
              R"("questions":[{"id":"q"}]})")
        << reply;
    ASSERT_EQ(server.calls.size(), 2u);
    EXPECT_EQ(server.calls[1].op, "inbox_list");
  }
}

// The server's own refusal of an item is the command's failure, in the server's words: the user
// who clicked Approve is told why nothing happened.
TEST(InboxResolve, ARefusalFailsWithTheServersWords) {
  for (const char* words : {"This suggestion was already settled.", "tovak error"}) {
    FakeServerForTesting server(true,
                                [words](std::string_view op, const Json&) -> norva::Result<Json> {
                                  // An inbox is ready here, so falling back to it would give an
                                  // ordinary reply and fail the test.
                                  if (op == "inbox_list") return parsed(kEmptyInbox);
                                  return norva::error(words);
                                });
    EXPECT_EQ(reply_text("inbox_resolve", {{"id", "m1"}, {"action", "approve"}}),
              std::string("rejected: ") + words);
    // A refusal ends the command without a reload.
    ASSERT_EQ(server.calls.size(), 1u);
    EXPECT_EQ(server.calls[0].op, "inbox_resolve");
  }
}

// `counts` must be present, but its value is not used: a claimed 7 becomes 2, and a plain 0 will
// do. An `approvals` that is not an array becomes an empty one. Without `counts` the reply is
// dropped whole, even when it lists an approval.
TEST(InboxList, RecountsTheServersInbox) {
  struct Case {
    const char* data;
    const char* answer;
  } cases[] = {
      {R"({"approvals":[{"id":1},{"id":2}],"counts":{"approvals":7}})",
       R"({"approvals":[{"id":1},{"id":2}],"counts":{"approvals":2,"questions":0,"total":2},)"
       R"("questions":[]})"},
      {R"({"approvals":{"a":1},"counts":0,"items":"x","questions":[1,2,3]})",
       R"({"approvals":[],"counts":{"approvals":0,"questions":3,"total":3},"items":"x",)"
       R"("questions":[1,2,3]})"},
      {R"({"approvals":[1]})", kEmptyInbox},
      {"[]", kEmptyInbox},
  };
  for (const auto& c : cases) {
    FakeServerForTesting server(
        true, [&](std::string_view, const Json&) -> norva::Result<Json> { return parsed(c.data); });
    EXPECT_EQ(reply_text("inbox_list", Json::object()), c.answer) << c.data;
    // at() throws if no call was recorded, so a missing call fails the test instead of reading
    // past the end.
    EXPECT_EQ(server.calls.at(0).body.dump(), "{}");
  }
}

}  // namespace
}  // namespace commands

/*
 * Tests the detectors, the candidate rules, the argument record and the store behind the about-me
 * view. Detector and candidate cases come from the shared JSON file; random texts then compare the
 * linear searches with the plain one, and very large texts exercise their running time. The view
 * tests run in a temporary home with a fake brain server, so each starts without a store file and
 * decides what the server answers. They check both the returned view and the file left behind.
 */
#include "brain/about_me.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <random>

#include "brain/link.h"
#include "core/store.h"
#include "testing/temp_home.h"

namespace brain {
namespace {

using testing_support::TempHome;

// Turns byte ranges into the text they cover, so that a failed comparison prints the words found
// instead of offsets.
std::vector<std::string> texts_of(std::string_view text,
                                  const std::vector<DetectorMatch>& matches) {
  std::vector<std::string> out;
  for (const auto& m : matches) out.emplace_back(text.substr(m.begin, m.end - m.begin));
  return out;
}

using Strings = std::vector<std::string>;

// The cases live in a file shared with the stand-in brain server's tests, which run the same
// detectors in JavaScript: the two sides cannot drift apart without one of them failing.
const Json& shared_cases() {
  // Parsed on the first call and shared by the tests that follow in the same process.
  static const Json cases = [] {
    auto text = testing_support::read_text(std::filesystem::path(NORVA_SOURCE_DIR) /
                                           "tests/cases/about_me.json");
    auto parsed = norva::parse_json(text);
    return parsed ? *parsed : Json();
  }();
  return cases;
}

// Each case is a pair: the text to search and the list of matches expected from it, in order.
void expect_shared_cases(std::string_view detector,
                         std::vector<DetectorMatch> (*find)(std::string_view)) {
  const Json& cases = shared_cases()["detectors"][std::string(detector)];
  // An empty list would let the loop below pass without checking anything, so it fails here first.
  ASSERT_TRUE(cases.is_array() && !cases.empty()) << detector;
  for (const auto& c : cases) {
    std::string text = c[0].get<std::string>();
    EXPECT_EQ(texts_of(text, find(text)), c[1].get<Strings>()) << detector << ": " << c[0].dump();
  }
}

TEST(AboutMeDetectors, EmailAddresses) {
  expect_shared_cases("email", find_emails);
  // Not UTF-8: nothing is looked for (a case JSON cannot hold).
  EXPECT_TRUE(find_emails("mail \xFF bo@corp.io").empty());
}

TEST(AboutMeDetectors, BookingLinks) {
  expect_shared_cases("booking", find_booking_links);
  // The byte C3 opens a two-byte character that the blank does not complete. The link after it
  // would match on its own, but one bad byte rules out the whole text.
  EXPECT_TRUE(find_booking_links("\xC3 https://x.meet.y").empty());
}

TEST(AboutMeDetectors, TimeZones) {
  expect_shared_cases("timezone", find_time_zones);
  // Here the cut-off character comes last, and the time zone before it is still not reported.
  EXPECT_TRUE(find_time_zones("Europe/Berlin \xE2\x82").empty());
}

TEST(AboutMeCandidates, SharedCases) {
  const Json& cases = shared_cases()["candidates"];
  ASSERT_TRUE(cases.is_array() && !cases.empty());
  for (const auto& c : cases) {
    // The store is built from the case's own dismissals, so the shared cases cover dismissed
    // values too.
    Json store{{"dismissed", c["dismissed"]}, {"facts", Json::array()}};
    EXPECT_EQ(detect_candidates(c["memories"], store), c["candidates"]) << c["name"];
  }
}

// The linear searches give exactly what one plain unanchored search after another gives.
TEST(AboutMeDetectors, LinearSearchesAgreeWithThePlainSearch) {
  // Schemes, keywords and separators are glued together at random to hit the edges of the
  // patterns. The last byte sequences are "é", a word character outside A-Z; the em space, which
  // \s matches; and the Kelvin sign, which matches "k" without regard to case.
  const std::vector<std::string> pieces = {"a",
                                           "B",
                                           "1",
                                           ".",
                                           "-",
                                           "_",
                                           "@",
                                           " ",
                                           ",",
                                           ")",
                                           "<",
                                           "/",
                                           "http://",
                                           "https://",
                                           "cal.com",
                                           "meet",
                                           "calendly",
                                           "x.io",
                                           "UTC",
                                           "+5",
                                           ":30",
                                           "Asia/",
                                           "Europe/",
                                           "\xC3\xA9",
                                           "\xE2\x80\x83",
                                           "\xE2\x84\xAA",
                                           "co",
                                           "com"};
  // The fixed seed makes a failing round come back on the next run.
  std::mt19937 random(12345);
  for (int round = 0; round < 4000; ++round) {
    std::string text;
    // Between 1 and 30 pieces.
    int length = 1 + static_cast<int>(random() % 30);
    for (int i = 0; i < length; ++i) text += pieces[random() % pieces.size()];
    // Stops at the first difference and prints the text that caused it. The numbers 0, 1 and 2
    // passed below select the same detector on the plain side.
    ASSERT_EQ(texts_of(text, find_emails(text)),
              texts_of(text, find_all_plainly_for_testing(0, text)))
        << text;
    ASSERT_EQ(texts_of(text, find_booking_links(text)),
              texts_of(text, find_all_plainly_for_testing(1, text)))
        << text;
    ASSERT_EQ(texts_of(text, find_time_zones(text)),
              texts_of(text, find_all_plainly_for_testing(2, text)))
        << text;
  }
}

// Inputs that make a backtracking search quadratic: each finishes because the searches are linear.
TEST(AboutMeDetectors, HugeHostileInputsFinish) {
  // Appends whole pieces until the length is reached, so the result can be longer than asked by
  // part of a piece.
  auto repeat = [](std::string_view piece, std::size_t bytes) {
    std::string out;
    while (out.size() < bytes) out += piece;
    return out;
  };
  // 4 MiB, enough for quadratic work to run practically without end.
  const std::size_t size = 4 << 20;
  EXPECT_TRUE(find_emails(repeat("a.", size)).empty());
  // A single run of local-part characters without any word boundary: each position is tested for
  // one, and no full attempt is made.
  EXPECT_TRUE(find_emails(repeat(".", size) + "@").empty());
  // The piece has 7 bytes and 4,194,304 leaves a remainder of 2 when divided by 7, hence one piece
  // more than the quotient.
  EXPECT_EQ(find_emails(repeat("a@b.cd ", size)).size(), size / 7 + 1);
  // The "@" is there, but no "." is followed by two letters, so the attempt fails after going
  // through the whole domain.
  EXPECT_TRUE(find_emails(repeat("a", size) + "@" + repeat("b.", size) + "1").empty());
  // Without a stop character the whole text is one run, so the first failed start skips all of it.
  EXPECT_TRUE(find_booking_links(repeat("http://", size)).empty());
  // One run again, this time with keywords that have characters on both sides, so it is a single
  // link.
  EXPECT_TRUE(find_booking_links("https://" + repeat("calendly", size)).size() == 1);
  EXPECT_TRUE(find_time_zones(repeat("Asia/a", size) + "1").size() > 0);
  // Each "1" but the last is followed by "U", which leaves no word boundary after the digit; the
  // last "UTC" has a "1" before it and so no boundary in front.
  EXPECT_TRUE(find_time_zones(repeat("UTC+1", size)).empty());
  // The four-byte piece fills the size exactly, so the marker ends at size + 8 in the original
  // text. The result is an offset into that text, whatever length lower-casing gives the
  // characters before it.
  std::size_t marker = personal_marker_end(repeat("\xC4\xB0\xCE\xA3", size) + "PERSONAL");
  EXPECT_LT(marker, size + 20);
}

TEST(AboutMeDetectors, PersonalMarkerEnd) {
  // `end` is the offset just after the marker, or the size plus one when there is none: "my
  // personal mail" gives 3 + 8 = 11 and "nothing" gives 7 + 1 = 8. The two-byte capital letter in
  // front of "personal" counts with its original length, 2 + 8 = 10.
  struct Case {
    std::string text;
    std::size_t end;
  } cases[] = {
      {"my personal mail", 11}, {"HOME EMAIL: x", 10},
      {"Home  email", 12},  // two blanks: not the phrase
      {"\xC4\xB0personal", 10}, {"nothing", 8},
  };
  for (const auto& c : cases) EXPECT_EQ(personal_marker_end(c.text), c.end) << c.text;
}

// The second link equals the first once trimmed, so it is dropped and the source stays "Note". The
// quoted "ab" is left with two bytes and is too short. The same value under another key is a
// candidate of its own.
TEST(AboutMeCandidates, PushTrimsDropsShortAndRepeatedValues) {
  Json list = Json::array();
  push_candidate(list, "calendar_link", "  https://cal.com/x.) ", "Note");
  push_candidate(list, "calendar_link", "https://cal.com/x", "Other");
  push_candidate(list, "timezone", "\"ab\"", "Note");
  push_candidate(list, "timezone", ". a b ;", "Note");
  push_candidate(list, "work_email", "https://cal.com/x", "Note");
  EXPECT_EQ(list, Json::parse(R"([
    {"key":"calendar_link","source":"Note","value":"https://cal.com/x"},
    {"key":"timezone","source":"Note","value":" a b "},
    {"key":"work_email","source":"Note","value":"https://cal.com/x"}])"));
}

// Broken entries are passed over without hiding the good one. The "phone" entry has no value, and
// that is not the same as an empty one, so asking for "" finds nothing.
TEST(AboutMeCandidates, DismissedNeedsTextKeyAndValue) {
  Json store =
      Json::parse(R"({"dismissed":[{"key":"timezone","value":"Europe/Berlin"},{"key":5,"value":"x"},
                                             {"key":"phone"},"junk"],"facts":[]})");
  EXPECT_TRUE(candidate_dismissed(store, "timezone", "Europe/Berlin"));
  EXPECT_FALSE(candidate_dismissed(store, "timezone", "europe/berlin"));
  EXPECT_FALSE(candidate_dismissed(store, "phone", ""));
  EXPECT_FALSE(candidate_dismissed(Json::array(), "timezone", "Europe/Berlin"));
}

TEST(AboutMeInput, ReadsTheRecord) {
  // An empty `error` stands for a record that reads successfully; the first case also shows that
  // unknown fields are ignored.
  struct Case {
    Json args;
    std::string error;
  } cases[] = {
      {Json::parse(R"({"key":"k","value":null,"label":"L","extra":1})"), ""},
      {Json::parse(R"({"value":"v"})"), "missing field `key`"},
      {Json::parse(R"({"key":7})"), "invalid type: integer, expected a string"},
      {Json::parse(R"({"key":"k","source":true})"), "invalid type: boolean, expected a string"},
      {Json::parse(R"(["key"])"), "invalid type: sequence, expected struct AboutMeFactInput"},
  };
  for (const auto& c : cases) {
    auto read = ipc::ArgReader<AboutMeFactInput>::read(c.args);
    EXPECT_EQ(read ? "" : read.error(), c.error) << c.args.dump();
  }
  auto read = ipc::ArgReader<AboutMeFactInput>::read(
      Json::parse(R"({"key":"k","value":null,"label":"L"})"));
  ASSERT_TRUE(read);
  // A null value reads as absent, which store_about_me_fact then treats as empty, a removal.
  EXPECT_FALSE(read->value.has_value());
  EXPECT_EQ(read->label, "L");
}

TEST(AboutMeDefs, TheSharedDefinitions) {
  Json defs = Json::array();
  for (const auto& def : about_me_defs())
    defs.push_back({def.key, def.label, def.section, def.prompt});
  // Compares order and wording as well as keys, so a changed prompt has to be changed in the
  // shared file too.
  EXPECT_EQ(defs, shared_cases()["definitions"]);
}

TEST(AboutMeDefs, ElevenInOrderLookedUpExactly) {
  std::vector<std::string> keys;
  for (const auto& def : about_me_defs()) keys.emplace_back(def.key);
  EXPECT_EQ(keys,
            (Strings{"preferred_name", "work_email", "personal_email", "company", "role_title",
                     "calendar_link", "timezone", "phone", "address", "default_signature", "bio"}));
  EXPECT_EQ(fact_def("calendar_link")->label, "Booking link");
  // The lookup neither folds case nor trims; store_about_me_fact trims the key before it asks.
  EXPECT_FALSE(fact_def("Calendar_link"));
  EXPECT_FALSE(fact_def(" bio"));
}

// Each test gets a fresh home and, unless it starts a server of its own, a brain server that is
// down. The home is declared first, so it is created before the servers and outlives them.
class AboutMeView : public ::testing::Test {
 protected:
  // The default is a string that no store would hold, so a file that was not written can be told
  // from an empty store.
  Json store_file() { return norva::read_json("about_me.json", Json("missing")); }
  // A brain server whose memories_list answers `memories`.
  std::unique_ptr<FakeServerForTesting> serve(Json memories) {
    // The memories are captured by value, because the handler is called after this function has
    // returned.
    return std::make_unique<FakeServerForTesting>(
        true, [memories](std::string_view op, const Json&) -> norva::Result<Json> {
          // A call to any other operation gets an error, so the view could not draw candidates
          // from it.
          if (op != "memories_list") return norva::error("unexpected");
          return Json{{"memories", memories}};
        });
  }
  // The reference points into `view`, which must outlive it; a key that is not there gives a null
  // value.
  const Json& fact(const Json& view, std::string_view key) {
    for (const auto& f : view["facts"]) {
      if (f["key"] == key) return f;
    }
    static const Json none;
    return none;
  }
  TempHome home_;
  FakeServerForTesting down_{false, nullptr};  // a test's own server stands in while it lives
};

TEST_F(AboutMeView, ServerDownShowsElevenMissingFacts) {
  Json view = about_me_facts_value();
  // Assert, since the loop and the index below rely on the rows being there.
  ASSERT_EQ(view["facts"].size(), 11u);
  for (const auto& f : view["facts"]) {
    EXPECT_EQ(f["status"], "missing");
    EXPECT_TRUE(f["value"].is_null());
    EXPECT_TRUE(f["source"].is_null());
    EXPECT_EQ(f["candidates"], Json::array());
  }
  EXPECT_EQ(view["facts"][0],
            Json::parse(R"({"candidates":[],"key":"preferred_name","label":"Preferred name",
      "prompt":"What name should other AI tools retrieve for you from Norva?","section":"Identity","source":null,
      "status":"missing","value":null})"));
  EXPECT_EQ(view["suggestions"], Json::array());
  EXPECT_EQ(store_file(), "missing");  // reading never writes
}

TEST_F(AboutMeView, CandidatesFromMemories) {
  // The second memory repeats an address, which keeps its first source, "Intro". A title that is
  // not text gives "memory". A `text` that is a number or empty hides the `fact` beside it, and
  // the full stop after the link is stripped.
  auto server = serve(Json::parse(R"([
    {"text":"Reach me at ana@work.io or my personal ana@home.net", "sourceTitle":"Intro"},
    {"text":"Also ana@work.io and bo@work.io", "source_title":"Later"},
    {"text":"Home Email first: x@y.org", "sourceTitle": 5},
    {"text":7, "fact":"skipped@x.org"},
    {"fact":"Calendar https://my.cal.com/ana/intro. Europe/Berlin"},
    {"text":"", "fact":"also@skipped.org"},
    "not an object"
  ])"));
  Json view = about_me_facts_value();
  ASSERT_EQ(server->calls.size(), 1u);
  EXPECT_EQ(server->calls[0].body, (Json{{"limit", 1000}, {"status", "active"}}));
  // The view passes no timeout, so this is the one a call gets by default.
  EXPECT_EQ(server->calls[0].timeout_seconds, 20);
  EXPECT_EQ(view["suggestions"], Json::parse(R"([
    {"key":"work_email","source":"Intro","value":"ana@work.io"},
    {"key":"personal_email","source":"Intro","value":"ana@home.net"},
    {"key":"work_email","source":"Later","value":"bo@work.io"},
    {"key":"personal_email","source":"memory","value":"x@y.org"},
    {"key":"calendar_link","source":"memory","value":"https://my.cal.com/ana/intro"},
    {"key":"timezone","source":"memory","value":"Europe/Berlin"}])"));
  const Json& work = fact(view, "work_email");
  // Two different work addresses conflict, and the first one found is still offered as the value.
  EXPECT_EQ(work["status"], "conflicting");
  EXPECT_EQ(work["value"], "ana@work.io");
  EXPECT_EQ(work["source"], "Intro");
  EXPECT_EQ(work["candidates"].size(), 2u);
  EXPECT_EQ(fact(view, "personal_email")["status"], "conflicting");
  EXPECT_EQ(fact(view, "timezone")["status"], "suggested");
  EXPECT_EQ(fact(view, "phone")["status"], "missing");
}

TEST_F(AboutMeView, DismissalsAndConfirmedFacts) {
  // The address is dismissed as a work address although the text calls it personal. The stored
  // booking link carries outdated wording, and "other" is neither a defined nor a custom key.
  norva::write_json("about_me.json", Json::parse(R"({
    "dismissed":[{"key":"timezone","value":"Europe/Berlin","dismissedAt":1},
                 {"key":"work_email","value":"me@x.io","dismissedAt":2}],
    "facts":[{"key":"calendar_link","label":"Old","section":"Old","prompt":"Old","value":"https://my.link",
              "status":"confirmed","source":"user","updatedAt":5},
             {"key":"custom:shoe","label":"Shoe size","section":"Other","value":"42","status":"confirmed"},
             {"key":"other","value":"hidden"}],
    "extra":true})"));
  auto server = serve(Json::parse(
      R"([{"text":"personal me@x.io Europe/Berlin Asia/Tokyo https://a.calendly.com/x"}])"));
  Json view = about_me_facts_value();
  // The booking link is suggested even though that fact is confirmed: `suggestions` is not
  // filtered by what is stored.
  EXPECT_EQ(view["suggestions"], Json::parse(R"([
    {"key":"calendar_link","source":"memory","value":"https://a.calendly.com/x"},
    {"key":"timezone","source":"memory","value":"Asia/Tokyo"}])"));
  // Label, section and prompt come from the definition, the rest from the file, and there is no
  // `candidates` member.
  EXPECT_EQ(fact(view, "calendar_link"),
            Json::parse(R"({"key":"calendar_link","label":"Booking link",
      "section":"Scheduling","prompt":"Which booking link should AI tools retrieve from Norva when they need to schedule with you?",
      "value":"https://my.link","status":"confirmed","source":"user","updatedAt":5})"));
  // Eleven definitions and one custom fact; "other" is left out.
  ASSERT_EQ(view["facts"].size(), 12u);
  EXPECT_EQ(view["facts"][11]["key"], "custom:shoe");
  // The dismissal under "work_email" covers this key too.
  EXPECT_EQ(fact(view, "personal_email")["status"], "missing");
}

TEST_F(AboutMeView, FailedCallOrOddReplyGivesNoCandidates) {
  // A `memories` that is not a list, a reply that is a list itself and a null reply all count as
  // no memories.
  for (Json reply : {Json::parse(R"({"memories":{}})"), Json::parse("[]"), Json(nullptr)}) {
    FakeServerForTesting server(
        true, [reply](std::string_view, const Json&) -> norva::Result<Json> { return reply; });
    EXPECT_EQ(about_me_facts_value()["suggestions"], Json::array());
  }
  FakeServerForTesting failing(true, [](std::string_view, const Json&) -> norva::Result<Json> {
    return norva::error("error sending request for url (http://127.0.0.1:1/memories_list)");
  });
  EXPECT_EQ(about_me_facts_value()["suggestions"], Json::array());
}

TEST_F(AboutMeView, SetTrimsStoresAndRemoves) {
  // The store starts with an unrelated member, a dismissal and an entry that is not an object; all
  // three must survive the change.
  norva::write_json("about_me.json",
                    Json::parse(R"({"dismissed":[{"key":"a","value":"b","dismissedAt":1}],
      "facts":[{"key":"work_email","value":"old"},{"key":"bio","value":"me"},"junk"],"keep":1})"));
  AboutMeFactInput input;
  input.key = "  work_email ";
  input.value = "\tana@work.io  ";
  Json view = about_me_set(input);
  Json stored = store_file();
  EXPECT_EQ(stored["keep"], 1);
  EXPECT_EQ(stored["dismissed"].size(), 1u);
  // The old address is gone, the other two keep their order and the new entry comes last.
  ASSERT_EQ(stored["facts"].size(), 3u);
  EXPECT_EQ(stored["facts"][0]["key"], "bio");
  EXPECT_EQ(stored["facts"][1], "junk");
  Json set = stored["facts"][2];
  // The time comes from the clock, so it is checked alone and removed before the exact comparison.
  EXPECT_GT(set["updatedAt"].get<std::uint64_t>(), 0u);
  set.erase("updatedAt");
  EXPECT_EQ(
      set,
      Json::parse(
          R"({"key":"work_email","label":"Work email","section":"Contact","value":"ana@work.io",
                                 "status":"confirmed","source":"user"})"));
  EXPECT_EQ(fact(view, "work_email")["value"], "ana@work.io");

  AboutMeFactInput custom{
      "favourite", std::string("tea"), std::string(""), std::nullopt, std::string("inbox"),
  };
  about_me_set(custom);
  Json last = store_file()["facts"].back();
  EXPECT_EQ(last["label"], "");  // a given label is kept even when empty
  EXPECT_EQ(last["section"], "Other");
  EXPECT_EQ(last["source"], "inbox");
  EXPECT_EQ(about_me_facts_value()["facts"].size(), 11u);  // neither defined nor custom: not shown

  // No definition has this key and no label is given, so the fallback label is used.
  AboutMeFactInput unknown{"custom:x", std::string("y"), std::nullopt, std::nullopt, std::nullopt};
  about_me_set(unknown);
  EXPECT_EQ(store_file()["facts"].back()["label"], "Custom fact");

  // Blanks are trimmed to an empty value, which removes the fact.
  AboutMeFactInput remove{"work_email", std::string("   "), std::nullopt, std::nullopt,
                          std::nullopt};
  about_me_set(remove);
  Json after = store_file();
  // What remains is "bio", "junk", "favourite" and "custom:x".
  ASSERT_EQ(after["facts"].size(), 4u);
  // "junk" is a string and cannot be indexed by key, hence the test for an object.
  for (const auto& f : after["facts"]) EXPECT_NE(f.is_object() ? f["key"] : Json(), "work_email");
}

TEST_F(AboutMeView, EmptyKeyWritesNothingAndAStoreOfAnotherKindIsKept) {
  // The key is empty once trimmed, so the call returns before it reads or writes the store.
  AboutMeFactInput blank{"   ", std::string("v"), std::nullopt, std::nullopt, std::nullopt};
  about_me_set(blank);
  EXPECT_EQ(store_file(), "missing");

  // Valid JSON of the wrong kind: it can be parsed but not used, so it must be set aside before
  // the new store replaces it.
  testing_support::write_text(home_.path() / ".norva" / "about_me.json", "[1,2]");
  AboutMeFactInput input{"bio", std::string("hi"), std::nullopt, std::nullopt, std::nullopt};
  about_me_set(input);
  EXPECT_EQ(store_file()["facts"][0]["value"], "hi");
  EXPECT_EQ(store_file()["dismissed"], Json::array());
  // Exactly one copy is expected, holding the old content unchanged.
  int kept = 0;
  for (const auto& entry : std::filesystem::directory_iterator(home_.path() / ".norva")) {
    if (entry.path().filename().string().starts_with("about_me.json.corrupt-")) {
      ++kept;
      EXPECT_EQ(testing_support::read_text(entry.path()), "[1,2]");
    }
  }
  EXPECT_EQ(kept, 1);
}

}  // namespace
}  // namespace brain

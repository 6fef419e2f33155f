#include "index/search.h"

#include <gtest/gtest.h>

#include <atomic>
#include <random>
#include <thread>

#include "core/text.h"
#include "testing/files.h"

namespace norva::index {
namespace {

using fsx_testing::ScopedEnv;
using fsx_testing::touch;
using testing_support::TempHome;
using Strings = std::vector<std::string>;

// A text given a character at a time, so that a snippet can be expected by characters.
using Chars = std::vector<std::string>;

std::string text_of(const Chars& chars) {
  std::string text;
  for (const auto& c : chars) text += c;
  return text;
}

// The snippet around character `at`: sixty characters before it, 200 in all, trimmed, runs of
// spaces made one, with an ellipsis where the text goes on.
std::string snippet_around(const Chars& chars, std::size_t at) {
  const std::string ell = "\xE2\x80\xA6";
  std::string piece;
  for (std::size_t i = at > 60 ? at - 60 : 0; i < std::min(chars.size(), at + 140); ++i)
    piece += chars[i];
  std::string squeezed;
  for (char c : norva::trim_ws(piece))
    if (!(c == ' ' && !squeezed.empty() && squeezed.back() == ' ')) squeezed += c;
  return (at > 60 ? ell : "") + squeezed + (at + 140 < chars.size() ? ell : "");
}

class SearchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    clear_cache();
    ignore::invalidate();
  }
  void TearDown() override { clear_cache(); }
  TempHome home;
  ScopedEnv no_norva_home{"NORVA_HOME", std::nullopt};
  fs::path v = home.path() / "vault";

  Json search(const std::string& q, std::uint64_t limit = 20) {
    clear_cache();
    return local_search(v.string(), q, limit);
  }
  Strings titles(const Json& reply) {
    Strings out;
    for (const auto& r : reply["results"]) out.push_back(r["title"]);
    return out;
  }
  double score_of(const Json& reply, const std::string& title) {
    for (const auto& r : reply["results"])
      if (r["title"] == title) return r["score"];
    ADD_FAILURE() << "no result titled " << title;
    return -1;
  }
};

TEST_F(SearchTest, QueriesTooShortOrEmpty) {
  touch(v / "a.md", "alpha");
  for (const char* q : {"a", "   ", "\xE3\x80\x80x ", "\"\"  \""}) {
    Json reply = search(q);
    EXPECT_EQ(reply["count"], 0) << q;
    EXPECT_EQ(reply["results"], Json::array()) << q;
    EXPECT_EQ(reply["tookMs"], 0) << q;
    EXPECT_FALSE(reply.contains("error"));
  }
  Json refused = local_search("/etc", "alpha", 20);
  EXPECT_EQ(refused["error"], "Path is outside your home folder and your memory locations.");
  EXPECT_EQ(refused["count"], 0);
}

TEST_F(SearchTest, WordsAndThePrefixWord) {
  touch(v / "Planning.md", "");
  touch(v / "only-planning.md", "# Notes\nplanning and reviews");
  touch(v / "both.md", "# Both\nplan then reviews");
  touch(v / "code.md", "# Code\n```\nplan review\n``` and `plan review`");
  // Both text hits weigh the same; the shorter text is damped less.
  EXPECT_EQ(titles(search("pla")), (Strings{"Planning", "Both", "Notes"}));
  EXPECT_EQ(titles(search("plan review")), (Strings{"Both"}));
  EXPECT_EQ(titles(search("\"plan review\"")), (Strings{"Both"}));
  EXPECT_EQ(titles(search("PLAN   Review")), (Strings{"Both"}));
  EXPECT_TRUE(titles(search("review plan")).empty()) << "review must be a whole word";
}

TEST_F(SearchTest, ExactScores) {
  touch(v / "Plan.md", "");
  EXPECT_EQ(score_of(search("plan"), "Plan"), 3.0);
  std::string text = "plan plan ";
  text += std::string(4000 - text.size(), 'x');
  touch(v / "Plan.md", text);
  EXPECT_EQ(score_of(search("plan"), "Plan"), 3.6);

  // Twenty text hits weigh as eight: 1 + 0.25 * 8 = 3, damped by 0.8 at 4000 bytes.
  std::string many;
  for (int i = 0; i < 20; ++i) many += "word ";
  many += std::string(4000 - many.size(), 'y');
  touch(v / "Many.md", many);
  EXPECT_EQ(score_of(search("word"), "Many"), 2.4);

  // 3 × (0.6 + 0.4 / 1.75) = 2.4857…, answered to three places.
  touch(v / "Third.md", std::string(3000, 'z'));
  EXPECT_EQ(score_of(search("third"), "Third"), 2.486);
}

TEST_F(SearchTest, OrderAndLimit) {
  touch(v / "a.md", "# Alpha one\n");
  touch(v / "b.md", "# Beta\nalpha alpha");
  touch(v / "c.md", "# Alpha two\n");
  EXPECT_EQ(titles(search("alpha")), (Strings{"Alpha one", "Alpha two", "Beta"}));
  EXPECT_EQ(titles(search("alpha", 1)), (Strings{"Alpha one"}));
  EXPECT_TRUE(titles(search("alpha", 0)).empty());
  Json reply = search("alpha");
  EXPECT_EQ(reply["count"], 3);
  const Json& first = reply["results"][0];
  EXPECT_EQ(first["path"], (v / "a.md").string());
  EXPECT_EQ(first["rel"], "a.md");
  EXPECT_GT(first["mtime"].get<double>(), 1e12);
  EXPECT_EQ(first["snippet"], "# Alpha one");
}

TEST_F(SearchTest, Snippets) {
  const std::string ell = "\xE2\x80\xA6";
  std::string body(500, 'a');
  for (std::size_t i = 0; i < body.size(); i += 7) body[i] = ' ';
  body.replace(100, 6, "target");
  EXPECT_EQ(snippet(body, {"target"}), ell + body.substr(40, 200) + ell);
  EXPECT_EQ(snippet(body.substr(90), {"target"}), body.substr(90, 150) + ell);
  // No query word anywhere: the first 140 characters.
  EXPECT_EQ(snippet(body, {"zzz"}), body.substr(1, 139) + ell);  // trimmed
  EXPECT_EQ(snippet("short  text\nhere  ", {"zzz"}), "short text here");
  EXPECT_EQ(snippet("", {"x"}), "");
  // The first query word in query order that occurs, even inside a longer word.
  EXPECT_EQ(snippet(std::string(100, 'b') + " planning " + std::string(100, 'c') + " review",
                    {"review", "plan"}),
            ell + std::string(59, 'c') + " review");

  // A capital I with a dot above grows when lowercased; counting stays on the body's characters.
  std::string dotted;
  for (int i = 0; i < 80; ++i) dotted += "\xC4\xB0";
  dotted += "match" + std::string(200, 'x');
  std::string expected;
  for (int i = 0; i < 60; ++i) expected += "\xC4\xB0";
  EXPECT_EQ(snippet(dotted, {"match"}), ell + expected + "match" + std::string(135, 'x') + ell);

  // The Kelvin sign lowercases to k, so an ASCII word finds it; the dot İ leaves behind its i
  // keeps an ASCII word from running on through it.
  const std::string kelvin_sign = "\xE2\x84\xAA", dotted_i = "\xC4\xB0", e_acute = "\xC3\xA9";
  std::string accents, sixty;
  for (int i = 0; i < 70; ++i) accents += e_acute;
  for (int i = 0; i < 60; ++i) sixty += e_acute;
  std::string kelvin = accents + kelvin_sign + "elvin" + std::string(200, 'x');
  EXPECT_EQ(snippet(kelvin, {"kelvin"}),
            ell + sixty + kelvin_sign + "elvin" + std::string(134, 'x') + ell);
  // The same word later in ASCII letters alone does not win over the earlier one.
  EXPECT_EQ(snippet(kelvin + " kelvin", {"kelvin"}),
            ell + sixty + kelvin_sign + "elvin" + std::string(134, 'x') + ell);
  std::string dot_then_x = accents + dotted_i + "x" + std::string(200, 'y');
  EXPECT_EQ(snippet(dot_then_x, {"ix"}), accents + dotted_i + "x" + std::string(68, 'y') + ell);
  EXPECT_EQ(snippet(dot_then_x, {"ix", "i"}),
            ell + sixty + dotted_i + "x" + std::string(138, 'y') + ell);

  // A word that starts with ASCII letters is looked for where they stand, in either case, with
  // something outside ASCII after them; a Kelvin sign still gives its k.
  const std::string cafe = "caf" + e_acute, cafe_upper = "CAF\xC3\x89";
  struct Case {
    std::string body;
    std::string word;
    std::size_t at;  // in characters
  };
  for (const Case& c : std::vector<Case>{
           {accents + "cafe and " + cafe_upper + std::string(200, 'x'), cafe, 79},
           {accents + "Caf" + e_acute + std::string(200, 'x'), cafe, 70},
           {accents + kelvin_sign + "aff" + e_acute + " kaff" + e_acute + std::string(200, 'x'),
            "kaff" + e_acute, 70},
           {accents + "cafeteria" + std::string(200, 'x'), cafe, 0},
       }) {
    std::string expected_piece;
    std::size_t chars = 0;
    for (std::size_t pos = 0; pos < c.body.size(); ++chars) {
      std::size_t at = pos;
      norva::next_char(c.body, pos);
      if (chars + 60 >= c.at && chars < c.at + 140) expected_piece += c.body.substr(at, pos - at);
    }
    EXPECT_EQ(snippet(c.body, {c.word}),
              (c.at > 60 ? ell : "") + expected_piece + (c.at + 140 < chars ? ell : ""))
        << c.word;
  }

  // Words outside ASCII in long notes: the note is lowercased a piece at a time, and a Greek final
  // sigma at a piece's end lowercases as it does in the whole text.
  const std::string omicron = "\xCE\x9F", delta = "\xCE\x94", sigma_cap = "\xCE\xA3";
  const std::string strasse =
      "stra\xC3\x9F"
      "e";
  Chars letters;
  for (int i = 0; i < 1500; ++i) letters.insert(letters.end(), {"\xC7\x84", e_acute, " "});  // Ǆé
  letters.insert(letters.end(), {omicron, delta, omicron, sigma_cap, " "});
  for (char c : std::string("stra")) letters.push_back(std::string(1, c));
  letters.insert(letters.end(), {"\xC3\x9F", "e"});
  letters.insert(letters.end(), 200, "x");
  EXPECT_EQ(snippet(text_of(letters), {strasse}), snippet_around(letters, 4505));
  EXPECT_EQ(snippet(text_of(letters), {"zzz", strasse}), snippet_around(letters, 4505));
  Chars sigma(4090, "a");
  sigma.insert(sigma.end(), {omicron, delta, omicron, sigma_cap, " ", e_acute, "t", e_acute});
  sigma.insert(sigma.end(), 200, "y");
  // ΟΔΟΣ before a blank ends in ς.
  EXPECT_EQ(snippet(text_of(sigma), {"aa\xCE\xBF\xCE\xB4\xCE\xBF\xCF\x82"}),
            snippet_around(sigma, 4088));
  EXPECT_EQ(snippet(text_of(sigma), {e_acute + "t" + e_acute}), snippet_around(sigma, 4095));

  // A word of characters without case stands where it stands in the note, whatever lowercases to
  // more or fewer bytes before it (İ, Ǆ); one with a mark that case ignores (ー) is found the same.
  const std::string nihongo = "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E";           // 日本語
  const std::string kohi = "\xE3\x82\xB3\xE3\x83\xBC\xE3\x83\x92\xE3\x83\xBC";  // コーヒー
  Chars cjk;
  for (int i = 0; i < 300; ++i) cjk.insert(cjk.end(), {"\xC4\xB0", "\xC7\x84", e_acute, " "});
  for (const std::string& word : {nihongo, kohi}) {
    for (std::size_t pos = 0; pos < word.size();) {
      std::size_t at = pos;
      norva::next_char(word, pos);
      cjk.push_back(word.substr(at, pos - at));
    }
  }
  cjk.insert(cjk.end(), 200, "z");
  EXPECT_EQ(snippet(text_of(cjk), {nihongo}), snippet_around(cjk, 1200));
  EXPECT_EQ(snippet(text_of(cjk), {kohi}), snippet_around(cjk, 1203));
  EXPECT_EQ(snippet(text_of(cjk), {"\xE8\xAA\x9E\xE3\x82\xB3"}),
            snippet_around(cjk, 1202));  // 語コ
  // A word with case is not one of them: Ǆ lowercases to the ǆ looked for.
  EXPECT_EQ(snippet(text_of(cjk), {"\xC7\x86"}), snippet_around(cjk, 1));
}

// Notes made of ASCII letters, Kelvin signs and İs in every order: the snippet stands where the
// word first shows in the note's lowercase form, lowercased a character at a time.
TEST(Snippet, KelvinSignsAndDottedCapitalsAnywhere) {
  const std::string kelvin = "\xE2\x84\xAA";
  const std::vector<std::string> pieces = {"a",    "p",    "i",    "K",        "\xC4\xB0",
                                           kelvin, kelvin, kelvin, "\xC3\xA9", " "};
  std::mt19937 random(7);
  for (int round = 0; round < 300; ++round) {
    Chars chars(40 + random() % 400);
    for (auto& c : chars) c = pieces[random() % pieces.size()];
    std::string body = text_of(chars);
    for (std::string word : {"api", "ki", "kik", "kkik", "pi", "ak", "kpi"}) {
      std::string lowered;
      std::vector<std::size_t> char_of;  // the character each lowercase byte comes from
      for (std::size_t i = 0; i < chars.size(); ++i) {
        std::string lower = norva::lowercase(chars[i]);
        lowered += lower;
        char_of.insert(char_of.end(), lower.size(), i);
      }
      std::size_t found = lowered.find(word);
      ASSERT_EQ(snippet(body, {word}),
                snippet_around(chars, found == std::string::npos ? 0 : char_of[found]))
          << "round " << round << ", word " << word;
    }
  }
}

// Thousands of distinct words over many notes: every word keeps its own notes and counts once
// the words are numbered and laid out in byte order.
TEST_F(SearchTest, ManyDistinctWordsKeepTheirNotes) {
  constexpr int kNotes = 120, kWordsEach = 40;
  for (int n = 0; n < kNotes; ++n) {
    std::string text;
    for (int w = 0; w < kWordsEach; ++w) {
      // Word w of note n stands in notes n and n + 1, so each word is in exactly two notes;
      // word 0 twice over in note n.
      text += "q" + std::to_string(n) + "z" + std::to_string(w) + " ";
      if (n > 0) text += "q" + std::to_string(n - 1) + "z" + std::to_string(w) + " ";
    }
    text += "q" + std::to_string(n) + "z0";
    touch(v / ("note" + std::to_string(1000 + n) + ".md"), text);
  }
  Json first = search("q7z0");
  EXPECT_EQ(titles(first), (Strings{"note1007", "note1008"}));
  EXPECT_GT(score_of(first, "note1007"), score_of(first, "note1008")) << "two hits against one";
  EXPECT_EQ(titles(search("q119z39")), (Strings{"note1119"}));
  EXPECT_EQ(titles(search("q0z39 q0z1")), (Strings{"note1000", "note1001"}));
  EXPECT_EQ(search("q1z4", 200)["count"], 2);
  // The last word as a prefix: q11z3 and q11z30 to q11z39, all in notes 11 and 12.
  EXPECT_EQ(search("q11z3", 200)["count"], 2);
  EXPECT_EQ(search("q12", 200)["count"], 2);
  EXPECT_EQ(search("q120", 200)["count"], 0);
}

// Notes with thousands of distinct words each, spread over a large vocabulary: the words counted
// on each thread take megabytes, are laid out while being handed back, and every word keeps
// exactly its notes and its counts.
TEST_F(SearchTest, WordsCountedOverMegabytesKeepTheirNotes) {
  constexpr int kNotes = 127, kWords = 120'000, kSpread = 12;  // two counting threads
  auto word = [](int k) {
    std::string digits = std::to_string(k);
    return "w" + std::string(6 - digits.size(), '0') + digits;  // one width: a prefix is a word
  };
  auto holds = [](int note, int k) { return k % kSpread == note % kSpread; };
  auto twice = [](int note, int k) { return (k / kSpread + note) % 5 == 0; };
  for (int n = 0; n < kNotes; ++n) {
    std::string text;
    for (int k = n % kSpread; k < kWords; k += kSpread) {
      text += word(k) + " ";
      if (twice(n, k)) text += word(k) + " ";
    }
    touch(v / ("n" + std::to_string(100 + n) + ".md"), text);
  }
  clear_cache();
  for (int k : {0, 1, 17, 128, 2047, 65536, 99999, 119998, 119999}) {
    Strings all, doubled;
    for (int n = 0; n < kNotes; ++n) {
      if (!holds(n, k)) continue;
      all.push_back("n" + std::to_string(100 + n));
      if (twice(n, k)) doubled.push_back(all.back());
    }
    Strings got = titles(local_search(v.string(), word(k), 1000));
    Strings top(got.begin(), got.begin() + static_cast<std::ptrdiff_t>(doubled.size()));
    std::sort(got.begin(), got.end());
    std::sort(top.begin(), top.end());
    EXPECT_EQ(got, all) << word(k);
    EXPECT_EQ(top, doubled) << word(k) << ": two hits rank above one";
  }
  EXPECT_EQ(local_search(v.string(), word(kWords), 10)["count"], 0);
}

TEST_F(SearchTest, SearchWaitsForNothingStaleAndUsesTheCache) {
  touch(v / "a.md", "# Alpha\n");
  std::uint64_t before = builds_done();
  local_search(v.string(), "alpha", 20);
  local_search(v.string(), "alpha", 20);
  EXPECT_EQ(builds_done(), before + 1);
}

TEST_F(SearchTest, BuildsSearchesAndClearsFromManyThreads) {
  for (int i = 0; i < 40; ++i)
    touch(v / ("n" + std::to_string(i) + ".md"), "# Alpha " + std::to_string(i) + "\n[[n0]]");
  std::vector<std::thread> threads;
  std::atomic<int> found{0};
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 30; ++i) {
        if (t == 0) clear_cache();
        if (t == 1) (void)build_index(v.string(), i % 3 == 0);
        if (t >= 2 && local_search(v.string(), "alpha", 5)["count"] == 5) ++found;
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(found.load(), 60);
}

TEST(QueryWords, LowercasedSplitAndUnquoted) {
  EXPECT_EQ(query_words("  \"Plan\"  Re\"view\xE2\x80\x83x "), (Strings{"plan", "review", "x"}));
  EXPECT_EQ(split_words("caf\xC3\xA9-au_lait 42\xC2\xBD"),
            (std::vector<std::string_view>{"caf\xC3\xA9", "au", "lait", "42\xC2\xBD"}));
}

}  // namespace
}  // namespace norva::index

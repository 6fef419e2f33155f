#include "index/index.h"

#include <gtest/gtest.h>
#include <re2/re2.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <random>

#include "core/json.h"
#include "core/text.h"
#include "testing/files.h"
#include "testing/temp_home.h"

namespace norva::index {
namespace {

using fsx_testing::ScopedEnv;
using fsx_testing::touch;
using testing_support::TempHome;
using Strings = std::vector<std::string>;

// The reply's text as a sender writes it out, checked against the length it reserves by and
// against the text handed on piece by piece.
std::string written(const JsonPieces& reply) {
  std::string out;
  reply.append_to(out);
  EXPECT_EQ(out.size(), reply.size());
  std::string gathered;
  reply.each_piece([&](std::string_view piece) { gathered.append(piece); });
  EXPECT_EQ(gathered, out);
  return out;
}

Strings targets(const LinkTargets& links) { return Strings(links.begin(), links.end()); }

TEST(FrontMatter, TitlesAndTags) {
  struct Case {
    std::string text;
    std::optional<std::string> title;
    Strings tags;
  } cases[] = {
      {"---\ntitle: \"My Plan\"\ntags: [a, 'b', c]\n---\n", "My Plan", {"a", "b", "c"}},
      {"---\ntags:\n  - x\n  - \"y\"\nother: 1\n  - z\n---\n", std::nullopt, {"x", "y"}},
      {"---\ntags:\n- x\ntitle: After list\n---\n", "After list", {"x"}},
      {"---\ntitle:\n---\n# Heading", "", {}},
      {"---\ntitle: a\ntitle: b\ntags: a\ntags: [b, a]\n---\n", "b", {"a", "b", "a"}},
      {"---\n  title: indented\ntitle : spaced\nTITLE: Upper\n---\n", "Upper", {}},
      {"----extra\ntitle: four\n----\n", "four", {}},
      {"---title: same line\n---\n", "same line", {}},
      {"---\ntitle: no close\n", std::nullopt, {}},
      {"\n---\ntitle: not first\n---\n", std::nullopt, {}},
      {"---\r\ntitle: 'crlf'\r\ntags: [\"#keep\", Case]\r\n---\r\n", "crlf", {"#keep", "Case"}},
      {"---\ntags: [ , ,a,]\n---\n", std::nullopt, {"a"}},
  };
  for (const auto& c : cases) {
    FrontMatter fm = parse_front_matter(c.text);
    EXPECT_EQ(fm.title, c.title) << c.text;
    EXPECT_EQ(fm.tags, c.tags) << c.text;
  }
}

TEST(ParseNote, TitlesFromHeadings) {
  struct Case {
    std::string text;
    std::optional<std::string> title;
  } cases[] = {
      {"## Weekly review ##\nbody", "Weekly review"},
      {"intro\n# First\n# Second", "First"},
      {"```\n# Code heading\n```\n# Real", "Code heading"},
      {"#NoSpace\n", std::nullopt},
      {"####### seven\n", std::nullopt},
      {"#\nNext line\n", "Next line"},  // the space class spans the line feed
      {"no heading", std::nullopt},
      {"#   \t  \n", ""},  // the lazy group takes one blank, trimmed away
      {"# \xE3\x80\x80Wide\xE3\x80\x80#\n", "Wide"},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_note(c.text).title, c.title) << c.text;
}

TEST(LinkTargets, KeepsEveryLengthAndDropsRepeats) {
  // Lengths on both sides of each step of the length's encoding.
  Strings want;
  LinkTargets links;
  for (std::size_t length : {1, 127, 128, 300, 16383, 16384, 70000}) {
    want.push_back(std::string(length, static_cast<char>('a' + want.size())));
    links.add(want.back());
    links.add(want.front());
  }
  EXPECT_EQ(targets(links), want);
  EXPECT_EQ(links.size(), want.size());
  EXPECT_TRUE(links.contains(want[3]));
  EXPECT_FALSE(links.contains(std::string(300, 'a')));
}

TEST(ParseNote, TagsLinksAndBody) {
  ParsedNote note = parse_note(
      "---\ntags: [fm]\n---\n#start C#sharp (#paren) [#bracket] >#quote #1st #ok/sub-x #fm "
      "#caf\xC3\xA9"
      "\n`#inline` ```\n#fenced [[In Code]]\n``` ~~~\n#tilde\n~~~ #a#b #start\n"
      "[[Plan#Goals|the plan]] [[ spaced ]] [[a|b]] [[Plan]] [[]] [[multi\nline]] [[#only]]");
  // "#start" follows a line feed, which is whitespace; "[[#only]]" puts a bracket before one.
  EXPECT_EQ(note.tags, (Strings{"fm", "start", "paren", "bracket", "quote", "ok/sub-x",
                                "caf\xC3\xA9", "a", "only"}));
  EXPECT_EQ(targets(note.links), (Strings{"In Code", "Plan", "spaced", "a"}));
  EXPECT_NE(note.body.find("C#sharp"), std::string::npos);
  EXPECT_EQ(note.body.find("#fenced"), std::string::npos);
  EXPECT_EQ(note.body.find("#inline"), std::string::npos);
  EXPECT_EQ(note.body.find("#tilde"), std::string::npos);
  // Tags at the very start of the text count; "^" is the start of the text only.
  EXPECT_EQ(parse_note("#first x#second").tags, (Strings{"first"}));
  EXPECT_EQ(parse_note("#a#b").tags, (Strings{"a"})) << "a later search does not restart the text";
}

// The note reader as five searches of the text by patterns, one after another: what the one scan
// of parse_note must agree with, note for note.
struct PatternReader {
#define REF_WS         \
  "\\t\\n\\x0B\\f\\r " \
  "\\x{85}\\x{A0}\\x{1680}\\x{2000}-\\x{200A}\\x{2028}\\x{2029}\\x{202F}\\x{205F}\\x{3000}"
#define REF_W                                                                                   \
  "\\p{L}\\p{M}\\p{Nd}\\p{Nl}\\p{Pc}\\x{200C}\\x{200D}\\x{24B6}-\\x{24E9}\\x{1F130}-\\x{1F149}" \
  "\\x{1F150}-\\x{1F169}\\x{1F170}-\\x{1F189}"
  RE2 fence{"(?s)```.*?```|~~~.*?~~~"};
  RE2 inline_code{"`[^`\\n]*`"};
  RE2 inline_tag{"(?:^|[" REF_WS "(>\\[])#([A-Za-z_][" REF_W "/-]*)"};
  RE2 wikilink{"\\[\\[([^\\]\\n]+?)\\]\\]"};
  RE2 heading{"(?m)^#{1,6}[" REF_WS "]+(.+?)[" REF_WS "]*#*[" REF_WS "]*$"};
#undef REF_WS
#undef REF_W

  // Each match of `re` replaced by one space, the search going on after it.
  static std::string blanked(const std::string& text, const RE2& re) {
    std::string out;
    re2::StringPiece whole(text), match;
    std::size_t pos = 0;
    while (pos <= text.size() && re.Match(whole, pos, text.size(), RE2::UNANCHORED, &match, 1)) {
      auto start = static_cast<std::size_t>(match.data() - text.data());
      out.append(text, pos, start - pos);
      out += ' ';
      pos = start + match.size();
    }
    if (pos < text.size()) out.append(text, pos);
    return out;
  }

  // Group 1 of each match, the search going on after it.
  static Strings groups(const std::string& text, const RE2& re) {
    Strings out;
    re2::StringPiece whole(text), found[2];
    std::size_t pos = 0;
    while (pos <= text.size() && re.Match(whole, pos, text.size(), RE2::UNANCHORED, found, 2)) {
      out.emplace_back(found[1].data(), found[1].size());
      pos = static_cast<std::size_t>(found[0].data() - text.data()) + found[0].size();
    }
    return out;
  }

  ParsedNote read(const std::string& text) const {
    ParsedNote note;
    FrontMatter front = parse_front_matter(text);
    note.tags = front.tags;
    for (std::string_view target : groups(text, wikilink)) {
      target = target.substr(0, target.find('|'));
      target = target.substr(0, target.find('#'));
      target = norva::trim_ws(target);
      if (!target.empty()) note.links.add(target);
    }
    note.title = front.title;
    re2::StringPiece title;
    if (!note.title && RE2::PartialMatch(text, heading, &title))
      note.title = std::string(norva::trim_ws(std::string_view(title.data(), title.size())));
    note.body = blanked(blanked(text, fence), inline_code);
    for (auto& tag : groups(note.body, inline_tag))
      if (std::find(note.tags.begin(), note.tags.end(), tag) == note.tags.end())
        note.tags.push_back(tag);
    return note;
  }
};

void expect_same_reading(const ParsedNote& got, const ParsedNote& want, const std::string& text) {
  EXPECT_EQ(got.title, want.title) << text;
  EXPECT_EQ(got.tags, want.tags) << text;
  EXPECT_EQ(targets(got.links), targets(want.links)) << text;
  EXPECT_EQ(got.body, want.body) << text;
}

TEST(ParseNote, OneScanReadsAsThePatternsDo) {
  const PatternReader reference;
  const char* const cases[] = {
      "`a```b```c`",
      "`a ```x\ny``` b`\n",
      "`a ``` b",
      "``````",
      "````",
      "~~~ a ```b``` ~~~",
      "~~~unclosed ```x``` `y`",
      "`one\ntwo` `three`",
      "``",
      "`~~~x~~~`",
      "[[a]b]] [[c]] [[[d]]] [[e\n]] [[f|g#h]] [[ #x ]] [[a[[b]]",
      "[[]]]] [[x]]",
      "text\n## \xE2\x80\x83Heading\xE2\x80\x83##  \nmore",
      "#tag line\n#\n\n# Below blank",
      "#######\n###### six\n",
      "a\xC2\xA0#nbsp b\xE3\x80\x80#ideo c\xE2\x80\xA8#ls d\xE2\x81\x9F#mm e\xE1\x9A\x80#og",
      "\xE2\x80\x8B#zwsp \xC2\x85#nel x\xE2\x80\x8A#hair",
      "#caf\xC3\xA9-x/y \xE2\x80\x8C #\xC3\xA9t\xC3\xA9 #a\xE2\x80\x8D"
      "b #\xE2\x92\xB6 #x\xE2\x92\xB6",
      "#a\xF0\x9F\x84\xB0z #b\xF0\x9F\x98\x80 #c\xCC\x81"
      "d #\xD9\xA3 #u_\xE2\x80\xBF_v",
      "(#p) [#q] >#r ```x```#s `y`#t",
      "#a #a #b\n#b",
      "---\ntags: [x]\n---\n#x #y",
      "---\ntitle: T\n---\n# Not the title [[L]]",
  };
  for (const char* text : cases) expect_same_reading(parse_note(text), reference.read(text), text);

  // Notes made of pieces that meet in every order.
  const std::vector<std::string> pieces = {"`",
                                           "```",
                                           "~~~",
                                           "~",
                                           "\n",
                                           " ",
                                           "#",
                                           "##",
                                           "# ",
                                           "#tag",
                                           "#T_1/x-y",
                                           "[[",
                                           "]]",
                                           "]",
                                           "[",
                                           "|",
                                           "a",
                                           "\xC3\xA9",
                                           "\xE3\x80\x80",
                                           "\xC2\xA0",
                                           "(",
                                           ">",
                                           "\t",
                                           "\xE2\x80\x8D",
                                           "---\n",
                                           "title: x\n",
                                           "tags: [p, q]\n",
                                           "\r\n"};
  std::mt19937 random(71);
  for (int round = 0; round < 4000; ++round) {
    std::string text;
    std::size_t count = 1 + random() % 40;
    for (std::size_t i = 0; i < count; ++i) text += pieces[random() % pieces.size()];
    expect_same_reading(parse_note(text), reference.read(text), text);
    if (HasFailure()) break;
  }
}

TEST(ParseNote, PathologicalTextFinishes) {
  // Each of these would take quadratic time or more with a backtracking matcher.
  std::string brackets = "[[" + std::string(1 << 20, '[');
  std::string ticks = std::string(1 << 20, '`');
  std::string fences;
  for (int i = 0; i < 100000; ++i) fences += "```x\n~~~\n";
  std::string hashes = std::string(1 << 20, '#') + " x";
  std::string spaces = "# a" + std::string(1 << 20, ' ') + "b";
  for (const std::string* text : {&brackets, &ticks, &fences, &hashes, &spaces}) {
    ParsedNote note = parse_note(*text);
    EXPECT_LE(note.body.size(), text->size());
  }
  EXPECT_EQ(parse_note(spaces).title, "a" + std::string(1 << 20, ' ') + "b");
}

TEST(Index, KeysAndOrder) {
  EXPECT_EQ(norm_key("Notes/Plan.MD"), "notes/plan");
  EXPECT_EQ(norm_key(" Plan.markdown "), " plan.markdown ");
  EXPECT_EQ(norm_key("x.mdx"), "x");
  EXPECT_EQ(norm_key("A.md.md"), "a.md");
  EXPECT_TRUE(path_less("/r/a/x.md", "/r/a-b/x.md"));
  EXPECT_TRUE(path_less("/r/a", "/r/a/b"));
  EXPECT_FALSE(path_less("/r/b", "/r/a/z"));
}

class IndexTest : public ::testing::Test {
 protected:
  void SetUp() override {
    clear_cache();
    ignore::invalidate();
  }
  void TearDown() override { clear_cache(); }
  TempHome home;
  ScopedEnv no_norva_home{"NORVA_HOME", std::nullopt};
  fs::path h = home.path();
  fs::path v = h / "vault";

  std::shared_ptr<const IndexData> index_of(const fs::path& root, bool force = false) {
    auto out = build_index(root.string(), force);
    EXPECT_TRUE(out) << (out ? "" : out.error());
    return out ? out->data : std::make_shared<const IndexData>();
  }
  static const FullFile* find(const IndexData& data, const std::string& path) {
    return data.find(path);
  }
  static Strings backlinks_of(const IndexData& data, const std::string& path) {
    Strings out;
    std::size_t at = 0;
    if (data.find(path, &at))
      for (const auto& b : data.backlinks_to(at)) out.push_back(b.path);
    return out;
  }
};

TEST_F(IndexTest, RecordsOfOneRoot) {
  touch(v / "Projects/Plan.MD", "---\ntitle: \"My Plan\"\ntags: [a, b]\n---\n#b #c");
  touch(v / "a.md", "[[Plan]] [[plan.md]] [[Projects/Plan]] [[a]] [[nothing]] [[x/../Plan]]");
  touch(v / "a-b/c.md", "# C\n[[My Plan]] #a");
  auto data = index_of(v);
  ASSERT_EQ(data->count, 3u);
  Strings paths;
  for (const auto& f : data->files) paths.push_back(f->path);
  // "-" sorts before "." within a component.
  EXPECT_EQ(paths, (Strings{(v / "Projects/Plan.MD").string(), (v / "a-b/c.md").string(),
                            (v / "a.md").string()}));
  const FullFile& plan = *data->files[0];
  EXPECT_EQ(plan.base, "Plan");
  EXPECT_EQ(plan.name, "Plan.MD");
  EXPECT_EQ(plan.title, "My Plan");
  EXPECT_EQ(plan.dir, (v / "Projects").string());
  EXPECT_EQ(plan.rel, "Projects/Plan.MD");
  EXPECT_EQ(plan.tags, (Strings{"a", "b", "c"}));
  EXPECT_EQ(data->files[1]->title, "C");
  EXPECT_EQ(data->files[2]->title, "a");
  // Three link texts reach Plan (base, base with extension, rel), and the title link a third
  // way; each link text is its own backlink. A self link gives none.
  EXPECT_EQ(backlinks_of(*data, plan.path),
            (Strings{(v / "a-b/c.md").string(), (v / "a.md").string(), (v / "a.md").string(),
                     (v / "a.md").string(), (v / "a.md").string()}));
  EXPECT_TRUE(backlinks_of(*data, (v / "a.md").string()).empty());
  ASSERT_EQ(data->tags.size(), 3u);
  EXPECT_EQ(data->tags[0].tag, "a");
  EXPECT_EQ(data->tags[0].count, 2u);
  EXPECT_EQ(data->tags[1].tag, "b");
  EXPECT_EQ(data->tags[2].tag, "c");

  std::string reply = to_json_text(build_index(v.string(), false)->to_record());
  EXPECT_TRUE(reply.starts_with(R"({"root":")" + v.string() +
                                R"(","count":3,"capped":false,"files":[{"path":")"));
  EXPECT_NE(reply.find(R"("tags":[{"tag":"a","count":2})"), std::string::npos);
}

// Backlinks of some megabytes are handed on in chunks: the chunks joined are the record's
// text, whatever piece falls on a chunk's edge, and an answer from the cache writes the same.
TEST_F(IndexTest, ALongReplyHandedOnInChunksIsTheRecordsText) {
  touch(v / "Hub.md", "# Hub");
  const std::string filler(180, 'n');
  for (int i = 0; i < 1500; ++i) {
    // Four link texts, four entries in Hub's list.
    touch(v / ("linking " + filler + " " + std::to_string(i) + ".md"),
          "[[Hub]] [[hub]] [[HUB]] [[Hub.md]]");
  }
  auto out = build_index(v.string(), false);
  ASSERT_TRUE(out);
  std::size_t pieces = 0;
  out->json_text()->each_piece([&](std::string_view) { ++pieces; });
  EXPECT_GT(out->json_text()->size(), 3 * ReplyText::kChunk);
  EXPECT_GE(pieces, 4u);
  std::string fresh = to_json_text(out->to_record());
  EXPECT_EQ(written(*out->json_text()), fresh);
  auto cached = build_index(v.string(), false);
  ASSERT_TRUE(cached);
  EXPECT_EQ(written(*cached->json_text()), fresh);
}

TEST_F(IndexTest, ReplyTextIsTheRecordsText) {
  touch(v / "q\"uote\\back.md",
        "# Ti\x01tle \"quoted\" \\ caf\xC3\xA9 \x7F\n#t\xC3\xA4g [[Other]]");
  touch(v / "Other.md",
        "---\ntitle: \"a\tb\"\ntags: [\"x\\\\y\", \xE6\x97\xA5]\n---\n[[q\"uote\\back]]");
  touch(v / "bad-\xff.md", "# \xE2\x80\xA8 line sep");
  touch(v / "empty.md", "");
  // Linked twice by one note that nothing links to, so its list holds one entry twice.
  touch(v / "third.md", "[[Other]] and [[other.md]]");
  auto out = build_index(v.string(), false);
  ASSERT_TRUE(out);
  EXPECT_EQ(written(*out->json_text()), to_json_text(out->to_record()));
  EXPECT_EQ(Json::parse(written(*out->json_text()))["count"], 5);
  EXPECT_EQ(Json::parse(written(*out->json_text()))["backlinks"][(v / "Other.md").string()].size(),
            3u);

  // The reply shares the cached pieces and outlives the cache entry it came from: a forced
  // rebuild and an emptied cache before a reply is written out.
  auto text = build_index(v.string(), false)->json_text();
  (void)build_index(v.string(), true);
  clear_cache();
  EXPECT_EQ(Json::parse(written(*text))["count"], 5);

  // A later build writes into the buffers of a longer reply let go, and leaves none of it behind.
  text = nullptr;
  fs::remove(v / "Other.md");
  auto shorter = build_index(v.string(), true);
  ASSERT_TRUE(shorter);
  EXPECT_EQ(written(*shorter->json_text()), to_json_text(shorter->to_record()));
  EXPECT_EQ(Json::parse(written(*shorter->json_text()))["count"], 4);
}

TEST_F(IndexTest, FirstNoteInPathOrderWinsAName) {
  touch(v / "a/Plan.md", "");
  touch(v / "b/Plan.md", "");
  touch(v / "n.md", "[[Plan]] [[b/Plan]] [[plan]] [[x/..]] [[..]]");
  touch(v / "m.md", "[[zz/plan/.]] [[zz/plan/]]");
  auto data = index_of(v);
  // Unresolved texts fall back to their last component: "zz/plan/." and "zz/plan/" find Plan,
  // "x/.." and ".." find nothing.
  EXPECT_EQ(backlinks_of(*data, (v / "a/Plan.md").string()),
            (Strings{(v / "m.md").string(), (v / "m.md").string(), (v / "n.md").string(),
                     (v / "n.md").string()}));
  EXPECT_EQ(backlinks_of(*data, (v / "b/Plan.md").string()), (Strings{(v / "n.md").string()}));
}

TEST_F(IndexTest, WhatIsLeftUnread) {
  touch(v / "exact.md", "# Read\n" + std::string(kMaxReadBytes - 7, 'x'));
  touch(v / "over.md", "# Unread\n" + std::string(kMaxReadBytes - 8, 'x'));
  touch(v / "latin1.md", "# Caf\xE9\n#tag [[exact]]");
  touch(v / "name-\xff.md", "# Odd name");
  touch(v / ".hidden/h.md", "");
  touch(v / "node_modules/m.md", "");
  fs::create_directory_symlink(v, v / "loop");
  fs::create_symlink("/etc/hostname", v / "outside.md");
  auto data = index_of(v);
  ASSERT_EQ(data->count, 4u);
  EXPECT_EQ(find(*data, (v / "exact.md").string())->title, "Read");
  const FullFile* over = find(*data, (v / "over.md").string());
  EXPECT_EQ(over->title, "over");
  EXPECT_EQ(over->size, kMaxReadBytes + 1);
  const FullFile* latin = find(*data, (v / "latin1.md").string());
  EXPECT_EQ(latin->title, "latin1");
  EXPECT_TRUE(latin->tags.empty() && latin->links.empty() && latin->body.empty());
  const FullFile* odd = find(*data, (v / "name-\\xff.md").string());
  ASSERT_NE(odd, nullptr);
  EXPECT_EQ(odd->name, "name-\\xff.md");
}

// The rule's cases are shared with the brain server stand-in's Drive list, which shows names by
// the same rule in JavaScript.
TEST(ShownName, TheSharedCases) {
  auto text = testing_support::read_text(std::filesystem::path(NORVA_SOURCE_DIR) /
                                         "tests/cases/shown_names.json");
  auto parsed = norva::parse_json(text);
  ASSERT_TRUE(parsed && (*parsed)["cases"].is_array());
  ASSERT_FALSE((*parsed)["cases"].empty());
  for (const auto& c : (*parsed)["cases"]) {
    const std::string hex = c["bytes"].get<std::string>();
    std::string bytes;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
      bytes += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
    }
    EXPECT_EQ(shown_name(bytes), c["shown"].get<std::string>()) << hex;
  }
}

// A name that is not UTF-8 is listed by an escape that keeps every byte, never by U+FFFD, which
// would show two such names as one.
TEST_F(IndexTest, NamesNotInUtf8AreEscapedWithoutLoss) {
  touch(v / "two-\xfe\xff.md", "# a");
  touch(v / "two-\xff\xfe.md", "# b");
  touch(v / "back\\slash-\xe9.md", "# c");
  touch(v / "caf\xc3\xa9 \\ fine.md", "# d");
  touch(v / "old-\xe9/inside.md", "# e");
  auto data = index_of(v);
  Strings names;
  for (const auto& f : data->files) names.push_back(f->name);
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (Strings{"back\\\\slash-\\xe9.md", "caf\xc3\xa9 \\ fine.md", "inside.md",
                            "two-\\xfe\\xff.md", "two-\\xff\\xfe.md"}));
  const FullFile* inside = find(*data, v.string() + "/old-\\xe9/inside.md");
  ASSERT_NE(inside, nullptr);
  EXPECT_EQ(inside->rel, "old-\\xe9/inside.md");
}

TEST_F(IndexTest, HomeRootWalksOnlyTheConfirmedScope) {
  touch(h / "loose.md");
  touch(h / ".norva/memory-files/stored.md");
  EXPECT_EQ(index_of(h)->count, 0u);

  TempHome outside;
  ScopedEnv home_again{"HOME", h.string()};  // `outside` made itself HOME
  fs::path o = outside.path();
  touch(o / "scope/s.md");
  touch(o / "scope/inner/i.md");
  touch(h / "inhome/x.md");
  touch(h / ".norva/memory-scope.json",
        R"({"confirmed": true, "folders": [")" + (o / "scope").string() + R"(", 3, "relative", ")" +
            (o / "missing").string() + R"(", ")" + (o / "scope/inner").string() + R"(/", ")" +
            (h / "inhome").string() + R"("]})");
  auto data = index_of(h, true);
  Strings rels;
  for (const auto& f : data->files) rels.push_back(f->rel);
  // The nested folder's note is listed once; notes outside home keep their absolute path as
  // `rel`; the whole list is in path order.
  Strings expected{(o / "scope/inner/i.md").string(), (o / "scope/s.md").string(),
                   ".norva/memory-files/stored.md", "inhome/x.md"};
  std::sort(rels.begin(), rels.end());
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(rels, expected);
  EXPECT_TRUE(std::is_sorted(
      data->files.begin(), data->files.end(),
      [](const NotePtr& a, const NotePtr& b) { return path_less(a->path, b->path); }));

  touch(h / ".norva/memory-scope.json",
        R"({"confirmed": false, "folders": [")" + (o / "scope").string() + R"("]})");
  EXPECT_EQ(index_of(h, true)->count, 0u);
}

TEST_F(IndexTest, CapsAtFiveThousand) {
  for (int i = 0; i < 6000; ++i)
    touch(v / ("d" + std::to_string(i % 30)) / (std::to_string(i) + ".md"), "");
  auto data = index_of(v);
  EXPECT_EQ(data->count, 5000u);
  EXPECT_TRUE(data->capped);
  EXPECT_TRUE(std::is_sorted(
      data->files.begin(), data->files.end(),
      [](const NotePtr& a, const NotePtr& b) { return path_less(a->path, b->path); }));
}

// Folders are listed ahead of the walk on several threads, yet the cap keeps the notes a walk
// depth first in listing order meets first, whatever order the listings came back in.
TEST_F(IndexTest, CapKeepsTheNotesMetFirstDepthFirst) {
  int made = 0;
  for (int a = 0; a < 6; ++a)
    for (int b = 0; b < 12; ++b)
      for (int n = 0; n < 75 + a; ++n, ++made)
        touch(v / ("a" + std::to_string(a)) / ("b" + std::to_string(b)) /
                  ("n" + std::to_string(made) + ".md"),
              "");
  touch(v / "top.md", "");
  ASSERT_GT(made, 5000);
  // The same walk, one folder at a time, in the order the file system lists entries.
  Strings expected;
  std::function<void(const fs::path&)> walk = [&](const fs::path& folder) {
    for (const auto& entry : fs::directory_iterator(folder)) {
      if (expected.size() >= kMaxNotes) return;
      if (entry.is_directory()) {
        walk(entry.path());
      } else if (entry.path().extension() == ".md") {
        expected.push_back(entry.path().string());
      }
    }
  };
  walk(v);
  auto data = index_of(v);
  ASSERT_EQ(data->count, kMaxNotes);
  Strings paths;
  for (const auto& f : data->files) paths.push_back(f->path);
  std::sort(paths.begin(), paths.end());
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(paths, expected);
}

TEST_F(IndexTest, CacheReuseForceAndClear) {
  touch(v / "a.md");
  std::uint64_t before = builds_done();
  index_of(v);
  index_of(v);
  EXPECT_EQ(builds_done(), before + 1);
  touch(v / "b.md");
  EXPECT_EQ(index_of(v)->count, 1u) << "a fresh entry is reused";
  EXPECT_EQ(index_of(v, true)->count, 2u);
  EXPECT_EQ(builds_done(), before + 2);
  clear_cache();
  index_of(v);
  EXPECT_EQ(builds_done(), before + 3);
  // Another spelling of the same root shares its entry.
  index_of(v / "./");
  EXPECT_EQ(builds_done(), before + 3);

  EXPECT_EQ(ensure_cache("/etc", false).error(),
            "Path is outside your home folder and your memory locations.");
  EXPECT_EQ(ensure_cache("", false).error(), "path required");
  EXPECT_EQ(builds_done(), before + 3);
}

// Revalidation of a stale index: it must give what a full build gives, while reading again
// only the notes whose stamp changed.
class RefreshTest : public IndexTest {
 protected:
  // Files written by a test are "just written" and so always read again; these are made to
  // look written an hour earlier (or `age` earlier), as in a vault at rest.
  static void age(const fs::path& path, std::chrono::seconds ago = std::chrono::hours(1)) {
    fs::last_write_time(path, fs::file_time_type::clock::now() - ago);
  }
  void age_all() {
    for (const auto& entry : fs::recursive_directory_iterator(v))
      if (entry.is_regular_file() || entry.is_directory()) age(entry.path());
    age(v);
  }
  static void expect_same(const IndexData& got, const IndexData& want) {
    EXPECT_EQ(written(got.reply), written(want.reply));
    ASSERT_EQ(got.files.size(), want.files.size());
    for (std::size_t i = 0; i < got.files.size(); ++i) {
      EXPECT_EQ(got.files[i]->body, want.files[i]->body) << want.files[i]->path;
      EXPECT_EQ(got.files[i]->links, want.files[i]->links) << want.files[i]->path;
    }
  }
  static bool shared(const IndexData& a, const IndexData& b, const std::string& path) {
    std::size_t i = 0, j = 0;
    return a.find(path, &i) && b.find(path, &j) && a.files[i] == b.files[j];
  }
  std::string at(const std::string& rel) const { return (v / rel).string(); }
};

TEST_F(RefreshTest, EditedVaultGivesTheFullBuildsIndex) {
  touch(v / "Hub.md", "# Hub\n[[Old Name]] [[Kept]] [[Gone]] #hub");
  touch(v / "Old Name.md", "---\ntitle: Renamed soon\n---\nLinks [[Hub]] #x");
  touch(v / "Kept.md", "Kept text [[Hub]] [[Old Name]] #keep");
  touch(v / "Gone.md", "# Gone\n[[Hub]]");
  touch(v / "Same size.md", "aaaa [[Hub]]");
  touch(v / "Grows.md", "# Grows\n[[Hub]] #small");
  touch(v / "Locked.md", "# Locked\n[[Hub]] #lock");
  touch(v / "deep/Moved.md", "# Moved [[Kept]]");
  touch(v / "calm/Edited.md", "# Edited [[Hub]]");
  age_all();
  auto before = build(v.string());
  auto listed = folders_listed();

  fs::rename(v / "Old Name.md", v / "New Name.md");             // renamed: links to it break
  fs::remove(v / "Gone.md");                                    // removed
  touch(v / "Added.md", "# Added\n[[New Name]] [[Hub]] #new");  // added, linking by new name
  auto old_time = fs::last_write_time(v / "Same size.md");
  touch(v / "Same size.md", "bbbb [[Kept]]");         // same size, same mtime:
  fs::last_write_time(v / "Same size.md", old_time);  // only the change time tells
  touch(v / "Grows.md", "# Grows\n" + std::string(kMaxReadBytes, 'g'));  // over the read limit
  fs::permissions(v / "Locked.md", fs::perms::none);                     // unreadable
  fs::create_directories(v / "elsewhere");
  fs::rename(v / "deep/Moved.md", v / "elsewhere/Moved.md");  // moved to another folder
  fs::rename(v / "deep", v / "deep old");                     // a folder swapped for a
  fs::create_directory_symlink(v / "elsewhere", v / "deep");  // link is not walked into
  touch(v / "calm/Edited.md", "# Edited again [[Kept]]");     // its folder is unchanged
  for (const char* edited :
       {"New Name.md", "Added.md", "Grows.md", "elsewhere/Moved.md", "calm/Edited.md"})
    age(v / edited, std::chrono::minutes(30));
  // The changed folders look changed a while ago: their stamps differ, and none is "just now".
  for (const char* folder : {"", "elsewhere", "deep old"})
    age(v / folder, std::chrono::minutes(30));

  auto refreshed = refresh(v.string(), before);
  EXPECT_EQ(folders_listed() - listed, 3u) << "the root, elsewhere and deep old; calm is kept";
  auto full = build(v.string());
  fs::permissions(v / "Locked.md", fs::perms::owner_all);
  expect_same(*refreshed, *full);
  EXPECT_NE(refreshed, before);
  EXPECT_EQ(refreshed->count, 9u);
  EXPECT_TRUE(shared(*refreshed, *before, at("Kept.md"))) << "an unchanged note is not read again";
  EXPECT_TRUE(shared(*refreshed, *before, at("Hub.md")));
  for (const char* changed : {"Same size.md", "Grows.md", "Locked.md"})
    EXPECT_FALSE(shared(*refreshed, *before, at(changed))) << changed;
  EXPECT_EQ(refreshed->find(at("Grows.md"))->title, "Grows") << "over the limit: its base name";
  EXPECT_EQ(targets(refreshed->find(at("Same size.md"))->links), (Strings{"Kept"}));
  EXPECT_EQ(targets(refreshed->find(at("calm/Edited.md"))->links), (Strings{"Kept"}));
  EXPECT_EQ(refreshed->find(at("deep/Moved.md")), nullptr);
}

TEST_F(RefreshTest, UnchangedVaultKeepsItsIndexAndRecentWritesAreReadAgain) {
  touch(v / "a.md", "# A [[b]]");
  touch(v / "b.md", "# B");
  age_all();
  auto before = build(v.string());
  auto listed = folders_listed();
  EXPECT_EQ(refresh(v.string(), before), before);
  EXPECT_EQ(folders_listed(), listed) << "an unchanged folder is not listed again";

  // A note written this moment may change again within its file system's time resolution, so
  // its stamp alone does not vouch for it: it is read on every revalidation until it settles.
  touch(v / "b.md", "# B [[a]]");
  auto racy = refresh(v.string(), before);
  touch(v / "b.md", "# C [[a]]");  // same size, possibly the same time stamp
  auto again = refresh(v.string(), racy);
  expect_same(*again, *build(v.string()));
  EXPECT_EQ(again->find(at("b.md"))->title, "C [[a]]");
  EXPECT_TRUE(shared(*again, *racy, at("a.md")));

  // Likewise a folder changed this moment is listed again at every revalidation.
  touch(v / "c.md", "# C");
  for (const char* note : {"b.md", "c.md"}) age(v / note);  // the notes at rest, the folder not
  auto added = refresh(v.string(), again);
  ASSERT_EQ(added->count, 3u);
  auto listed_before = folders_listed();
  EXPECT_EQ(refresh(v.string(), added), added);
  EXPECT_EQ(folders_listed(), listed_before + 1);
}

TEST_F(RefreshTest, CapAndLinksFollowTheNotesThatStayIn) {
  // One note more than the cap: which one stays out depends on the listing order, and removing
  // an included one lets the excluded one in, with its links.
  for (std::size_t i = 0; i <= kMaxNotes; ++i)
    touch(v / ("d" + std::to_string(i % 10)) / (std::to_string(i) + ".md"),
          "[[" + std::to_string((i + 1) % (kMaxNotes + 1)) + "]]");
  age_all();
  auto before = build(v.string());
  ASSERT_EQ(before->count, kMaxNotes);
  fs::remove(before->files[17]->path);
  auto refreshed = refresh(v.string(), before);
  auto full = build(v.string());
  expect_same(*refreshed, *full);
  EXPECT_EQ(refreshed->count, kMaxNotes);
  EXPECT_TRUE(refreshed->capped);
}

}  // namespace
}  // namespace norva::index

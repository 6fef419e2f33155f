/*
 * Checks the scores, reasons, order and limit of related notes on small vaults written into a
 * temporary home. The `related` helper drops the cache before each query, so files touched just
 * before are indexed. Error cases call `related_notes` directly to read the message.
 */
#include "index/related.h"

#include <gtest/gtest.h>

#include "testing/files.h"

namespace norva::index {
namespace {

using fsx_testing::ScopedEnv;
using fsx_testing::touch;
using testing_support::TempHome;

class RelatedTest : public ::testing::Test {
 protected:
  void SetUp() override {
    clear_cache();
    ignore::invalidate();
  }
  void TearDown() override { clear_cache(); }
  TempHome home;
  ScopedEnv no_norva_home{"NORVA_HOME", std::nullopt};
  fs::path v = home.path() / "vault";

  // A failed lookup is recorded as a test failure and gives an empty result, so the caller never
  // reads a value that is not there.
  RelatedOut related(const fs::path& note) {
    clear_cache();
    auto out = related_notes(v.string(), note.string());
    EXPECT_TRUE(out) << (out ? "" : out.error());
    return out ? *out : RelatedOut{};
  }
};

TEST_F(RelatedTest, ScoresAndReasons) {
  // The three links differ on purpose: Friend matches one base name, Plan matches two files, and
  // Projects/Far keeps its folder and so matches no base name.
  touch(v / "N.md", "---\ntags: [ml]\n---\n[[Friend]] [[Projects/Far]] [[Plan]]");
  touch(v / "Friend.md", "---\ntags: [x, ml]\n---\n[[n]]");
  touch(v / "Tags.md", "---\ntags: [ai, ml, ml]\n---\n");
  touch(v / "a/Plan.md", "");
  touch(v / "b/Plan.md", "");
  touch(v / "Projects/Far.md", "");
  touch(v / "Mention.md", "[[N.md]] [[n]]");
  touch(v / "Unrelated.md", "[[Other/N]]");
  RelatedOut out = related(v / "N.md");
  EXPECT_EQ(out.base, (v / "N.md").string());
  EXPECT_FALSE(out.semantic);
  // Seven other notes exist, but Far and Unrelated score 0 and are left out. The assertion stops
  // the test before items 0 to 4 are indexed.
  ASSERT_EQ(out.related.size(), 5u);
  auto item = [&](std::size_t i) {
    return std::make_pair(out.related[i].rel, out.related[i].reason);
  };
  EXPECT_EQ(item(0),
            std::make_pair(
                std::string("Friend.md"),
                std::string("shares #ml \xC2\xB7 you link to it \xC2\xB7 mentions this note")));
  // One shared tag gives 2 and a link each way gives 3 + 3, so 8.
  EXPECT_EQ(out.related[0].score, 8);
  // Two shared tags (a repeat counts) before two base-name links in path order.
  EXPECT_EQ(item(1), std::make_pair(std::string("Tags.md"), std::string("shares #ml")));
  EXPECT_EQ(out.related[1].score, 4);
  // Mention and both Plans tie at 3. Path order puts the capital M before the lowercase a, and
  // Mention's two links score only once.
  EXPECT_EQ(item(2), std::make_pair(std::string("Mention.md"), std::string("mentions this note")));
  EXPECT_EQ(item(3), std::make_pair(std::string("a/Plan.md"), std::string("you link to it")));
  EXPECT_EQ(item(4), std::make_pair(std::string("b/Plan.md"), std::string("you link to it")));
  // Backlinks: Friend's [[n]], Mention's [[N.md]] and [[n]]; the folder link [[Other/N]]
  // resolves by its last part but gives no "mentions" reason.
  std::vector<std::string> back;
  for (const auto& b : out.backlinks) back.push_back(b.base);
  EXPECT_EQ(back, (std::vector<std::string>{"Friend", "Mention", "Mention", "Unrelated"}));

  std::string text = to_json_text(out.to_record());
  EXPECT_TRUE(
      text.starts_with(R"({"base":")" + (v / "N.md").string() + R"(","backlinks":[{"path":)"));
  // The closing brace and comma show that the score is an item's last key and that another item
  // follows.
  EXPECT_NE(text.find(R"("score":8.0},)"), std::string::npos);
  EXPECT_TRUE(text.ends_with(R"("semantic":false})"));
}

// All ten notes tie at 3, so m0 to m7 stay and m8 and m9 are cut. The limit does not touch the
// backlinks, which still number ten.
TEST_F(RelatedTest, AtMostEightInPathOrderForTies) {
  touch(v / "N.md", "");
  for (int i = 0; i < 10; ++i) touch(v / ("m" + std::to_string(i) + ".md"), "[[N]]");
  RelatedOut out = related(v / "N.md");
  ASSERT_EQ(out.related.size(), 8u);
  for (int i = 0; i < 8; ++i) EXPECT_EQ(out.related[i].rel, "m" + std::to_string(i) + ".md");
  EXPECT_EQ(out.backlinks.size(), 10u);
}

TEST_F(RelatedTest, PathsAndErrors) {
  touch(v / "sub/N.md", "");
  // A dot segment and a trailing slash are normalised away before the lookup.
  EXPECT_EQ(related(v / "sub/./N.md/").base, (v / "sub/N.md").string());
  // The lookup minds case: n.md is not N.md, although links between notes ignore case.
  EXPECT_EQ(related_notes(v.string(), (v / "sub/n.md").string()).error(), "Note not in index.");
  EXPECT_EQ(related_notes(v.string(), "/etc/passwd").error(),
            "Path is outside your home folder and your memory locations.");
  EXPECT_EQ(related_notes(v.string(), "").error(), "path required");
  // The note's path is fine here; the root alone is refused.
  EXPECT_EQ(related_notes("/etc", (v / "sub/N.md").string()).error(),
            "Path is outside your home folder and your memory locations.");
}

}  // namespace
}  // namespace norva::index

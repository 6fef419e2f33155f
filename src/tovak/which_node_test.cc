/*
 * Exercises the node search against throwaway home folders filled with version folders and empty
 * files. The cases cover how folder names are parsed and ranked, what happens on a tie, and when
 * the fallback list takes over. Empty files are enough because the search checks only that a path
 * exists.
 */
#include "tovak/which_node.h"

#include <gtest/gtest.h>

#include "testing/temp_home.h"

namespace brain {
namespace {

using testing_support::write_text;

// home must stay declared before versions, whose initializer calls home.path().
struct NvmHome {
  testing_support::TempHome home;
  std::filesystem::path versions = home.path() / ".nvm" / "versions" / "node";
  // A version folder, with `bin/node` unless told otherwise.
  std::string add(const std::string& folder, bool with_node = true) {
    // The version folder is made even without a node file, so that the search meets it and has to
    // pass over it.
    std::filesystem::create_directories(versions / folder);
    auto node = versions / folder / "bin" / "node";
    if (with_node) write_text(node, "");
    return node.string();
  }
};

TEST(WhichNode, PicksTheNewestUsableNvmRuntime) {
  struct Case {
    std::string name;
    std::vector<std::pair<std::string, bool>> folders;
    std::string expected;  // a folder name, or "" for the fallback
  };
  const std::vector<Case> cases{
      {"newest by number, not by text",
       {{"v18.2.0", true}, {"v20.1.0", true}, {"v20.10.0", true}},
       "v20.10.0"},
      {"older than 18 only", {{"v16.20.0", true}}, ""},
      {"names that are not versions", {{"lts", true}, {"system", true}, {"v.1", true}}, ""},
      {"every leading v stripped", {{"vv22", true}, {"v21.9.9", true}}, "vv22"},
      {"no leading v, missing patch", {{"20.5", true}, {"v20.4.9", true}}, "20.5"},
      {"a plus sign allowed once", {{"+19.0.0", true}, {"v18.0.0", true}}, "+19.0.0"},
      {"bad minor counts as zero", {{"v20.x.5", true}, {"v20.0.4", true}}, "v20.x.5"},
      {"a folder without bin/node", {{"v23.0.0", false}, {"v19.0.0", true}}, "v19.0.0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new home for each case keeps one case's folders out of the next.
    NvmHome nvm;
    std::string fallback = (nvm.home.path() / "fallback-node").string();
    write_text(fallback, "");
    // No folder is named "", so a case that expects "" keeps the fallback path here.
    std::string expected = fallback;
    for (const auto& [folder, with_node] : c.folders) {
      auto path = nvm.add(folder, with_node);
      if (folder == c.expected) expected = path;
    }
    // The first fallback does not exist, so reaching the second also shows that absent places are
    // skipped.
    EXPECT_EQ(which_node(nvm.home.path(), {"/nonexistent/node", fallback}), expected);
  }
}

TEST(WhichNode, EqualVersionsKeepTheListingOrder) {
  // Both names parse to 20.1.0. The order in which a directory is listed is unspecified, so the
  // test accepts either path.
  NvmHome nvm;
  auto a = nvm.add("v20.1.0");
  auto b = nvm.add("20.1.0");
  auto found = which_node(nvm.home.path(), {});
  ASSERT_TRUE(found);
  EXPECT_TRUE(*found == a || *found == b);
}

TEST(WhichNode, FallsBackInOrderOrFindsNothing) {
  testing_support::TempHome home;
  auto second = (home.path() / "second").string();
  auto third = (home.path() / "third").string();
  write_text(second, "");
  write_text(third, "");
  // This home has no .nvm folder. The third file exists too, so the result shows that the first
  // hit wins.
  EXPECT_EQ(which_node(home.path(), {"/nonexistent/a", second, third}), second);
  EXPECT_EQ(which_node(home.path(), {"/nonexistent/a"}), std::nullopt);
  EXPECT_EQ(
      brain::node_fallbacks(),
      (std::vector<std::string>{"/opt/homebrew/bin/node", "/usr/local/bin/node", "/usr/bin/node"}));
}

}  // namespace
}  // namespace brain

/*
 * Checks how the brain server's paths follow from an environment, an executable path and a
 * resource folder that are passed in as arguments. One test runs a table of cases through
 * `brain_path_handoff`, laying the files out afresh before each, because the result depends on
 * which files exist. The other builds a checkout and an install tree under a temporary home and
 * checks which folder `resource_dir` picks for each.
 */
#include "app/setup.h"

#include <gtest/gtest.h>

#include "testing/temp_home.h"

namespace app {
namespace {

using testing_support::write_text;
using Assignments = std::vector<std::pair<std::string, std::string>>;

TEST(SetupHandOff, PublishesTheRuntimeAndScriptsOnlyWhenTheRuntimeIsUnset) {
  testing_support::TempHome home;
  auto bin = home.path() / "bin";
  auto exe = bin / "norva";
  auto node = (bin / "norva-node").string();
  auto res = home.path() / "res";
  write_text(exe, "");
  // The first case creates both layouts and expects this one, so `_up_` wins over the plain
  // `tovak` folder.
  auto up_server = (res / "_up_/tovak/server.js").string();
  auto server = (res / "tovak/server.js").string();
  auto up_mcp = (res / "_up_/tovak/mcp/norva-mcp.js").string();
  auto mcp = (res / "tovak/mcp/norva-mcp.js").string();

  struct Case {
    std::string name;
    std::vector<std::string> files;
    std::vector<std::string> env;
    bool with_resources;
    // Compared as a vector, so the order of the assignments counts too.
    Assignments expected;
  };
  const std::vector<Case> cases{
      {"everything found",
       {node, up_server, server, up_mcp, mcp},
       {},
       true,
       {{"NORVA_TOVAK_NODE", node},
        {"NORVA_MCP_NODE", node},
        {"NORVA_TOVAK_ENTRY", up_server},
        {"NORVA_MCP_ENTRY", up_mcp}}},
      {"runtime already set, even empty", {node, server, mcp}, {"NORVA_TOVAK_NODE="}, true, {}},
      {"runtime set as not UTF-8 counts as unset",
       {node},
       {"NORVA_TOVAK_NODE=\xff"},
       true,
       {{"NORVA_TOVAK_NODE", node}, {"NORVA_MCP_NODE", node}}},
      {"no runtime beside the executable",
       {server, mcp},
       {"NORVA_MCP_NODE=/mine"},
       true,
       {{"NORVA_TOVAK_ENTRY", server}, {"NORVA_MCP_ENTRY", mcp}}},
      {"scripts already set, even to missing files",
       {node, server, mcp},
       {"NORVA_TOVAK_ENTRY=/gone.js", "NORVA_MCP_ENTRY="},
       true,
       {{"NORVA_TOVAK_NODE", node}, {"NORVA_MCP_NODE", node}}},
      {"no resource folder",
       {node, server},
       {},
       false,
       {{"NORVA_TOVAK_NODE", node}, {"NORVA_MCP_NODE", node}}},
      {"nothing there", {}, {}, true, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The runtime and the scripts of the previous case must go first, or they would satisfy this
    // case's search; the executable stays.
    std::filesystem::remove_all(res);
    std::filesystem::remove(node);
    for (const auto& file : c.files) write_text(file, "");
    auto got = brain_path_handoff(c.env, exe, c.with_resources ? std::optional(res) : std::nullopt);
    EXPECT_EQ(got, c.expected);
  }
  EXPECT_EQ(brain_path_handoff({}, std::nullopt, std::nullopt), Assignments{});
}

TEST(SetupHandOff, ResourcesOfABuildTreeAndOfAnInstall) {
  testing_support::TempHome home;
  auto build = home.path() / "checkout" / "build" / "norva";
  write_text(build, "");
  EXPECT_EQ(resource_dir(build), home.path() / "checkout");
  auto installed = home.path() / "usr" / "bin" / "norva";
  write_text(installed, "");
  // This folder is what marks an install: without it the answer would be `usr`, the folder above
  // `bin`.
  std::filesystem::create_directories(home.path() / "usr" / "share" / "norva");
  EXPECT_EQ(resource_dir(installed), home.path() / "usr" / "share" / "norva");
  EXPECT_EQ(resource_dir(std::nullopt), std::nullopt);
  auto self = executable_path();
  ASSERT_TRUE(self);
  EXPECT_EQ(self->filename(), "norva_tests");
}

}  // namespace
}  // namespace app

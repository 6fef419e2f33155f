/*
 * Checks the stored MCP policy through its public calls, set_mcp_policy and get_mcp_policy, and
 * then by reading or listing the store itself. Most expectations compare whole JSON values, so an
 * extra or missing key fails as surely as a wrong one. Within a test, actions build on what
 * earlier ones left in mcp.json, so their order matters; the fixture's temporary home holds that
 * file. The last test needs no store and checks only how an action record is read from its
 * arguments.
 */
#include "brain/mcp_policy.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "core/store.h"
#include "testing/temp_home.h"

namespace brain {
namespace {

using testing_support::TempHome;

// Builds an action with only the named fields set; what is left out stays nullopt, which is how
// the tests express a missing argument. `tool` and `kind` have no parameter here, so tests that
// need them assign them on the result.
McpAction act(std::string action, std::optional<std::string> text = std::nullopt,
              std::optional<bool> enabled = std::nullopt) {
  McpAction a;
  a.action = std::move(action);
  a.text = std::move(text);
  a.enabled = enabled;
  return a;
}

class McpPolicyTest : public ::testing::Test {
 protected:
  // Reads the store directly, past the view. The fallback is a string that no policy equals, so an
  // absent file cannot pass for a default one.
  Json policy() { return norva::read_json("mcp.json", Json("missing")); }
  std::filesystem::path file() { return home_.path() / ".norva" / "mcp.json"; }
  TempHome home_;
};

TEST_F(McpPolicyTest, DefaultViewLeavesNoFile) {
  Json view = get_mcp_policy();
  EXPECT_EQ(view["policy"],
            Json::parse(
                R"({"blockedWords":[],"enabled":true,"kinds":{},"privateFolders":[],"tools":{}})"));
  // The size and three positions pin the catalog's order as well as its content: first, eighth and
  // last.
  ASSERT_EQ(view["tools"].size(), 12u);
  EXPECT_EQ(view["tools"][0],
            Json::parse(R"({"group":"Notes","id":"search_notes","label":"Search your notes"})"));
  EXPECT_EQ(
      view["tools"][7],
      Json::parse(
          R"({"group":"Memories","id":"get_memory_source","label":"Open a memory's source note"})"));
  EXPECT_EQ(view["tools"][11],
            Json::parse(R"({"group":"Writing","id":"create_note","label":"Create new notes"})"));
  EXPECT_EQ(view["kinds"],
            Json::parse(R"(["fact","preference","decision","event","relationship","insight"])"));
  // Reading the policy must not create the file; the default exists only in the answer.
  EXPECT_FALSE(std::filesystem::exists(file()));
}

TEST_F(McpPolicyTest, WordsAreStoredTrimmedInLowerCaseAndRemovedExactly) {
  // The steps share one store, so each `words` is the whole list after that step. Adding "SECRET
  // PROJECT" folds to the word already there and adds nothing, and blanks with U+3000 trim to
  // nothing. U+0130 is stored as two characters, i and U+0307. Removal does not fold its text:
  // "Secret Project" matches no stored word, "secret project" does. An addWord without text
  // succeeds and changes nothing.
  struct Step {
    McpAction action;
    Json words;
  } steps[] = {
      {act("addWord", "  Secret Project "), Json::array({"secret project"})},
      {act("addWord", "SECRET PROJECT"), Json::array({"secret project"})},
      {act("addWord", " \u3000 "), Json::array({"secret project"})},
      {act("addWord", "\u0130stanbul"), Json::array({"secret project", "i\u0307stanbul"})},
      {act("removeWord", "Secret Project"), Json::array({"secret project", "i\u0307stanbul"})},
      {act("removeWord", "secret project"), Json::array({"i\u0307stanbul"})},
      {act("addWord"), Json::array({"i\u0307stanbul"})},
  };
  for (const auto& step : steps) {
    auto view = set_mcp_policy(step.action);
    ASSERT_TRUE(view);
    EXPECT_EQ((*view)["policy"]["blockedWords"], step.words) << step.action.action;
    // The answer and the file must agree, so the view cannot show a change that was not written.
    EXPECT_EQ(policy()["blockedWords"], step.words);
  }
}

TEST_F(McpPolicyTest, FoldersAreStoredAsGiven) {
  // Only an identical string counts as a duplicate: the second path is dropped, while the one with
  // a trailing slash and the empty string are kept as entries of their own.
  for (auto text : {"/home/me/private", "/home/me/private", "/home/me/private/", ""})
    set_mcp_policy(act("addFolder", text)).value();
  EXPECT_EQ(policy()["privateFolders"],
            Json::parse(R"(["/home/me/private","/home/me/private/",""])"));
  // Removal takes out both copies of "/a" and leaves the stray number 5 where it was.
  testing_support::write_text(file(), R"({"privateFolders":["/a",5,"/a","/b"]})");
  set_mcp_policy(act("removeFolder", "/a")).value();
  EXPECT_EQ(policy()["privateFolders"], Json::parse(R"([5,"/b"])"));
}

TEST_F(McpPolicyTest, SwitchesStoreWhatTheyAreGiven) {
  // With `enabled` absent the switch is stored as true, and the tool's name is not checked against
  // the catalog.
  McpAction tool = act("setTool");
  tool.tool = "not_in_catalog";
  set_mcp_policy(tool).value();
  tool.tool = "read_note";
  tool.enabled = false;
  set_mcp_policy(tool).value();
  McpAction kind = act("setKind", std::nullopt, false);
  kind.kind = "event";
  set_mcp_policy(kind).value();
  EXPECT_EQ(policy()["tools"], Json::parse(R"({"not_in_catalog":true,"read_note":false})"));
  EXPECT_EQ(policy()["kinds"], Json::parse(R"({"event":false})"));
  // Actions on other parts of the policy must leave the tools and kinds stored above as they are.
  set_mcp_policy(act("addWord", "w")).value();
  set_mcp_policy(act("setEnabled", std::nullopt, false)).value();
  EXPECT_EQ(policy(), Json::parse(R"({"blockedWords":["w"],"enabled":false,"kinds":{"event":false},
                                      "privateFolders":[],"tools":{"not_in_catalog":true,"read_note":false}})"));
}

TEST_F(McpPolicyTest, RepairsTheStoreOnEveryRecognisedAction) {
  // A member of the wrong type becomes its empty form, and a foreign key such as `mine` survives.
  // A store that parses, even as null, gains no `enabled`; text cut off in the middle does not
  // parse, so the whole default is used, with `enabled` true.
  struct Case {
    std::string text;
    Json after;
  } cases[] = {
      {R"({"tools":[1],"kinds":"x","mine":{"a":1}})",
       Json::parse(
           R"({"blockedWords":[],"kinds":{},"mine":{"a":1},"privateFolders":[],"tools":{}})")},
      {"null", Json::parse(R"({"blockedWords":[],"kinds":{},"privateFolders":[],"tools":{}})")},
      {R"({"enabled":false)",
       Json::parse(
           R"({"blockedWords":[],"enabled":true,"kinds":{},"privateFolders":[],"tools":{}})")},
  };
  for (const auto& c : cases) {
    testing_support::write_text(file(), c.text);
    auto view = set_mcp_policy(act("setTool"));  // no tool: only the repair is written
    ASSERT_TRUE(view);
    EXPECT_EQ((*view)["policy"], c.after) << c.text;
    EXPECT_EQ(policy(), c.after) << c.text;
  }
}

TEST_F(McpPolicyTest, AStoreOfAnotherKindIsKeptBesideAndStartsOver) {
  testing_support::write_text(file(), R"(["not","a","policy"])");
  // Reading shows the array unchanged; only the action that follows replaces it.
  EXPECT_EQ(get_mcp_policy()["policy"], Json::parse(R"(["not","a","policy"])"));
  set_mcp_policy(act("addWord", "x")).value();
  EXPECT_EQ(policy(),
            Json::parse(R"({"blockedWords":["x"],"kinds":{},"privateFolders":[],"tools":{}})"));
  // The replaced store must survive exactly once, under a name that starts with
  // "mcp.json.corrupt-".
  int kept = 0;
  for (const auto& entry : std::filesystem::directory_iterator(file().parent_path())) {
    if (entry.path().filename().string().starts_with("mcp.json.corrupt-")) ++kept;
  }
  EXPECT_EQ(kept, 1);
}

TEST_F(McpPolicyTest, UnknownActionsFailAndTouchNothing) {
  // Action names match exactly, so a different case or a trailing space makes them unknown.
  for (auto name : {"settool", "", "SetTool", "addword ", "delete"}) {
    auto reply = set_mcp_policy(act(name, "x", false));
    ASSERT_FALSE(reply);
    EXPECT_EQ(reply.error(), "Unknown action.");
  }
  EXPECT_FALSE(std::filesystem::exists(file()));
}

TEST_F(McpPolicyTest, ReadsTheActionRecord) {
  // An empty `error` means the record is accepted: a null optional field and an unknown key do no
  // harm. The other cases fix the wording for a missing field, a wrong field type and a value that
  // is not an object.
  struct Case {
    Json args;
    std::string error;
  } cases[] = {
      {Json::parse(R"({"action":"setTool","tool":"t","enabled":null,"extra":[1]})"), ""},
      {Json::parse(R"({"tool":"t"})"), "missing field `action`"},
      {Json::parse(R"({"action":1})"), "invalid type: integer, expected a string"},
      {Json::parse(R"({"action":"setTool","enabled":"yes"})"),
       "invalid type: string, expected a boolean"},
      {Json::parse(R"({"action":"addWord","text":["x"]})"),
       "invalid type: sequence, expected a string"},
      {Json("setTool"), "invalid type: string, expected struct McpAction"},
  };
  for (const auto& c : cases) {
    auto read = ipc::ArgReader<McpAction>::read(c.args);
    EXPECT_EQ(read ? "" : read.error(), c.error) << c.args.dump();
  }
}

}  // namespace
}  // namespace brain

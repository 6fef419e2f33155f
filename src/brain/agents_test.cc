/*
 * Checks the agent commands along both of their paths, local and server, against a temporary home
 * directory. In the fixture the server is down, so commands act on agents.json and the tests
 * compare the reply with what was stored. Tests of the server path put their own fake server in
 * place and look at the calls it recorded. The edit and view functions are also called directly
 * with a fixed time where exact ids or ages matter.
 */
#include "brain/agents.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "brain/link.h"
#include "core/store.h"
#include "testing/temp_home.h"

namespace brain {
namespace {

using testing_support::TempHome;
using Strings = std::vector<std::string>;

// The result refers into view, so view has to stay alive while it is used. The static null gives
// an unknown id something lasting to refer to.
const Json& view_of(const Json& view, std::string_view id) {
  for (const auto& agent : view["agents"]) {
    if (agent["id"] == id) return agent;
  }
  static const Json none;
  return none;
}

// The fallback is a string no command would store, so comparing with "missing" tells whether a
// file was written at all.
Json stored() { return norva::read_json("agents.json", Json("missing")); }

// Members are built in order and destroyed in reverse, so the home exists for as long as the
// fixture's server does.
class AgentsTest : public ::testing::Test {
 protected:
  TempHome home_;
  FakeServerForTesting down_{false, nullptr};  // a test's own server stands in while it lives
};

TEST_F(AgentsTest, CatalogDefaultsWithoutAStore) {
  Json view = list_agents();
  Strings ids;
  for (const auto& agent : view["agents"]) ids.push_back(agent["id"]);
  EXPECT_EQ(ids, (Strings{"indexer", "keeper", "pdf", "tidier", "claudemode", "scout"}));
  for (const auto& agent : view["agents"]) {
    // The right side is false for tidier alone, the one agent whose catalog default is off.
    EXPECT_EQ(agent["enabled"], agent["id"] != "tidier") << agent["id"];
    EXPECT_EQ(agent["on"], agent["enabled"]);
    EXPECT_EQ(agent["last"], "-");
    EXPECT_EQ(agent["activity"], Json::array());
    EXPECT_EQ(agent["placeholder"], agent["rulePlaceholder"]);
  }
  const Json& keeper = view_of(view, "keeper");
  EXPECT_EQ(keeper["rules"].size(), 2u);
  EXPECT_EQ(keeper["builtins"].size(), 2u);
  EXPECT_EQ(view_of(view, "pdf")["rules"].size(), 1u);
  EXPECT_EQ(view_of(view, "pdf")["rulePlaceholder"], "skip anything containing \"invoice\"");
  // The inner quotes are part of the text and count one character each: 4 + 1 + 8 + 1 + 10 + 1 + 9
  // = 34.
  EXPECT_EQ(view_of(view, "pdf")["rulePlaceholder"].get<std::string>().size(), 34u);
  // Null means the agent takes no rules; the empty arrays below mean it takes them but has none
  // yet.
  EXPECT_TRUE(view_of(view, "indexer")["rules"].is_null());
  EXPECT_TRUE(view_of(view, "claudemode")["rules"].is_null());
  EXPECT_EQ(view_of(view, "tidier")["rules"], Json::array());
  EXPECT_EQ(view_of(view, "scout")["rules"], Json::array());
  EXPECT_EQ(view_of(view, "indexer"), Json::parse(R"({"activity":[],"builtins":[],"custom":[],
      "desc":"Keeps search fresh when files change.","editsFiles":false,"enabled":true,"id":"indexer","last":"-",
      "name":"Search indexer","on":true,"placeholder":null,"rulePlaceholder":null,"rules":null,"supportsRules":false})"));
  // Listing must not create the store.
  EXPECT_EQ(stored(), "missing");
}

// The first two shapes hold no usable entries and read as empty. The third is an object store and
// comes back as it is, even with an entry that lacks most members.
TEST_F(AgentsTest, StoresOfOtherShapesReadAsEmptyOrConverted) {
  struct Case {
    const char* text;
    Json agents;
  } cases[] = {
      {R"({"agents":[]})", Json::object()},
      {R"("text")", Json::object()},
      {R"({"agents":{"keeper":{"enabled":false}},"other":1})",
       Json::parse(R"({"keeper":{"enabled":false}})")},
  };
  for (const auto& c : cases) {
    testing_support::write_text(home_.path() / ".norva" / "agents.json", c.text);
    EXPECT_EQ(read_agents_store()["agents"], c.agents) << c.text;
  }
  // The number 5 is not a rule text, the number 3 is not an id and "x" is not an object, so two
  // agents and two rules remain.
  testing_support::write_text(
      home_.path() / ".norva" / "agents.json",
      R"([{"id":"keeper","custom":["a",5,"b"],"on":false},{"id":"tidier"},{"id":3},"x"])");
  Json store = read_agents_store();
  const Json& keeper = store["agents"]["keeper"];
  EXPECT_EQ(keeper["enabled"], false);
  ASSERT_EQ(keeper["customRules"].size(), 2u);
  EXPECT_EQ(keeper["customRules"][0]["text"], "a");
  EXPECT_EQ(keeper["customRules"][1]["text"], "b");
  EXPECT_TRUE(keeper["customRules"][0]["id"].get<std::string>().ends_with("0"));
  EXPECT_TRUE(keeper["customRules"][1]["id"].get<std::string>().ends_with("1"));
  EXPECT_EQ(keeper["customRules"][0]["enabled"], true);
  // Conversion takes a missing "on" as true, although the catalog default of tidier is off.
  EXPECT_EQ(store["agents"]["tidier"]["enabled"], true);
  EXPECT_EQ(store["agents"]["tidier"]["disabledBuiltinRules"], Json::array());
  EXPECT_EQ(store["agents"]["tidier"]["activity"], Json::array());
  EXPECT_EQ(store["agents"].size(), 2u);
}

// The string "yes" is no boolean, so keeper falls back to its default of on; the 7 among the
// disabled ids is ignored, and ghost gets no row.
TEST_F(AgentsTest, ViewReadsWrongTypesAsAbsent) {
  Json store = Json::parse(R"({"agents":{
    "keeper":{"enabled":"yes","disabledBuiltinRules":["about-author",7],
              "customRules":[{"id":"c1","text":"mine","enabled":false},{"id":"c2"},"odd"],
              "activity":"none"},
    "tidier":{"enabled":true,"customRules":{}},
    "ghost":{"enabled":true}}})");
  Json view = agents_config_at(store, 1000);
  const Json& keeper = view_of(view, "keeper");
  EXPECT_EQ(keeper["enabled"], true);
  EXPECT_EQ(keeper["rules"], Json::parse(R"([
    {"builtin":true,"enabled":false,"id":"about-author","text":"Only remember facts about the note author: their life, work, decisions, preferences, people and plans."},
    {"builtin":true,"enabled":true,"id":"skip-reference","text":"Ignore copied articles, documentation, recipes and other reference material that says nothing about the author."},
    {"builtin":false,"enabled":false,"id":"c1","text":"mine"},
    {"builtin":false,"enabled":true,"id":"c2","text":null},
    {"builtin":false,"enabled":true,"id":null,"text":null}])"));
  // One built-in rule is disabled, so one text is left here, while the custom list below still has
  // "mine" although that rule is off.
  EXPECT_EQ(keeper["builtins"], Json::array({keeper["rules"][1]["text"]}));
  EXPECT_EQ(keeper["custom"], Json::parse(R"(["mine",null,null])"));
  EXPECT_EQ(keeper["activity"], Json::array());
  EXPECT_EQ(view_of(view, "tidier")["rules"], Json::array());
  EXPECT_EQ(view["agents"].size(), 6u);
}

TEST_F(AgentsTest, LastActivityLine) {
  struct Case {
    Json entry;
    std::uint64_t now;
    std::string line;
  } cases[] = {
      {Json::object(), 5, "-"},
      {Json{{"activity", Json::array()}}, 5, "-"},
      {Json{{"activity", "x"}}, 5, "-"},
  };
  for (const auto& c : cases) EXPECT_EQ(last_activity_line(c.entry, c.now), c.line);
  // Unsigned on purpose: Json then stores an unsigned number, and last_activity_line counts other
  // kinds as 0.
  const std::uint64_t ts = 10'000'000'000ull;
  // The ages sit on both sides of each threshold. The last one, 999,999,999 / 86,400,000, is about
  // 11.6 and rounds down to 11 days.
  struct Age {
    std::uint64_t age;
    std::string text;
  } ages[] = {{0, "just now"},           {44'999, "just now"},       {45'000, "0m ago"},
              {3'599'999, "59m ago"},    {3'600'000, "1h ago"},      {86'399'999, "23h ago"},
              {86'400'000, "yesterday"}, {172'799'999, "yesterday"}, {172'800'000, "2d ago"},
              {999'999'999, "11d ago"}};
  for (const auto& a : ages) {
    // The second, much older line shows that the front of the log is the one read.
    Json entry = {{"activity", Json::array({Json{{"ts", ts}, {"text", "Turned on"}},
                                            Json{{"ts", 1}, {"text", "old"}}})}};
    EXPECT_EQ(last_activity_line(entry, ts + a.age), "Turned on \u00B7 " + a.text) << a.age;
  }
  Json future = {{"activity", Json::array({Json{{"ts", ts + 5}, {"text", "Turned on"}}})}};
  EXPECT_EQ(last_activity_line(future, ts), "Turned on \u00B7 just now");
  // Without "ts" the time counts as 0, so a now of three days gives "3d ago". The text 5 is no
  // string and leaves nothing before the separator.
  Json no_ts = {{"activity", Json::array({Json{{"text", 5}}})}};
  EXPECT_EQ(last_activity_line(no_ts, 3 * 86'400'000ull), " \u00B7 3d ago");
  // A negative time is not unsigned and also counts as 0, so the age is exactly one day.
  Json negative = {{"activity", Json::array({Json{{"ts", -5}, {"text", "t"}}})}};
  EXPECT_EQ(last_activity_line(negative, 86'400'000ull), "t \u00B7 yesterday");
}

TEST_F(AgentsTest, EnsureEntryUsesTheCatalogDefault) {
  // The string under scout is not an entry, so the call below replaces it with a fresh one.
  Json store = Json::parse(R"({"agents":{"scout":"broken"}})");
  EXPECT_EQ(ensure_agent_entry(store, "tidier")["enabled"], false);
  EXPECT_EQ(ensure_agent_entry(store, "keeper")["enabled"], true);
  EXPECT_EQ(ensure_agent_entry(store, "unknown")["enabled"], false);
  EXPECT_EQ(
      ensure_agent_entry(store, "scout"),
      Json::parse(R"({"activity":[],"customRules":[],"disabledBuiltinRules":[],"enabled":true})"));
  store["agents"]["keeper"] = Json{{"enabled", false}};
  EXPECT_EQ(ensure_agent_entry(store, "keeper"),
            (Json{{"enabled", false}}));  // existing entries stay as they are
  Json bare = Json::object();
  ensure_agent_entry(bare, "pdf");
  EXPECT_TRUE(bare["agents"]["pdf"].is_object());
}

TEST_F(AgentsTest, SetAgentLogsNewestFirstAndKeepsTwenty) {
  Json reply = set_agent("tidier", true);
  Json entry = stored()["agents"]["tidier"];
  EXPECT_EQ(entry["enabled"], true);
  EXPECT_EQ(entry["customRules"], Json::array());
  EXPECT_EQ(entry["disabledBuiltinRules"], Json::array());
  ASSERT_EQ(entry["activity"].size(), 1u);
  EXPECT_EQ(entry["activity"][0]["text"], "Turned on");
  EXPECT_EQ(view_of(reply, "tidier")["on"], true);
  EXPECT_EQ(view_of(reply, "tidier")["last"], "Turned on \u00B7 just now");

  // Even steps switch off and odd ones on, so the last step, 19, switches on. With the call above
  // that makes 21 log lines, and the first of them is dropped.
  for (int i = 0; i < 20; ++i) reply = set_agent("tidier", i % 2 == 0 ? false : true);
  entry = stored()["agents"]["tidier"];
  ASSERT_EQ(entry["activity"].size(), 20u);
  EXPECT_EQ(entry["activity"][0]["text"], "Turned on");  // the 21st call
  EXPECT_EQ(entry["activity"][1]["text"], "Turned off");
  EXPECT_EQ(view_of(reply, "tidier")["activity"].size(), 10u);
  EXPECT_EQ(view_of(reply, "tidier")["activity"][0], entry["activity"][0]);

  // An id outside the catalog is stored like the others but adds no row to the view.
  reply = set_agent("outsider", true);
  EXPECT_EQ(stored()["agents"]["outsider"]["enabled"], true);
  EXPECT_EQ(reply["agents"].size(), 6u);
}

TEST_F(AgentsTest, SetAgentRulesKeepsMatchingRulesAndAddsTheRest) {
  // Blank text is dropped and "  a " is trimmed. Nothing is stored yet, so the repeated "a" is
  // added twice, and the id's last digit gives its position.
  set_agent_rules("keeper", {"  a ", "", "b", "a"});
  Json rules = stored()["agents"]["keeper"]["customRules"];
  ASSERT_EQ(rules.size(), 3u);
  EXPECT_EQ(rules[0]["text"], "a");
  EXPECT_EQ(rules[1]["text"], "b");
  EXPECT_EQ(rules[2]["text"], "a");
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(rules[i]["enabled"], true);
    EXPECT_TRUE(rules[i]["id"].get<std::string>().starts_with("c"));
    EXPECT_TRUE(rules[i]["id"].get<std::string>().ends_with(std::to_string(i)));
  }
  EXPECT_NE(rules[0]["id"], rules[2]["id"]);

  Json entry = {
      {"customRules",
       Json::parse(
           R"([{"id":"cA","text":"A","enabled":false},{"id":"cB","text":"B","enabled":false,"x":1}])")}};
  // A goes and B stays with its switch and its extra member. One rule is then in the list, so C
  // gets index 1 and, at time 77, the id "c771".
  edit_set_agent_rules(entry, {"B", "C"}, 77);
  EXPECT_EQ(
      entry["customRules"],
      Json::parse(
          R"([{"id":"cB","text":"B","enabled":false,"x":1},{"id":"c771","text":"C","enabled":true}])"));
  entry = {{"customRules", Json::parse(R"([{"id":"cA","text":"A"},{"id":"cB","text":"B"}])")}};
  // The wanted order is reversed, yet stored rules keep their places.
  edit_set_agent_rules(entry, {"B", "A"}, 77);
  EXPECT_EQ(entry["customRules"][0]["id"], "cA");
  EXPECT_EQ(entry["customRules"][1]["id"], "cB");
  edit_set_agent_rules(entry, {}, 77);
  EXPECT_EQ(entry["customRules"], Json::array());
}

TEST_F(AgentsTest, RuleSwitchesAndDeletes) {
  set_agent_rule_enabled("keeper", "about-author", false);
  // The second identical call checks that the id is listed once and not twice.
  Json reply = set_agent_rule_enabled("keeper", "about-author", false);
  EXPECT_EQ(stored()["agents"]["keeper"]["disabledBuiltinRules"], Json::array({"about-author"}));
  EXPECT_EQ(view_of(reply, "keeper")["builtins"].size(), 1u);
  set_agent_rule_enabled("keeper", "about-author", true);
  EXPECT_EQ(stored()["agents"]["keeper"]["disabledBuiltinRules"], Json::array());

  // Not a built-in of "scout": treated as a custom rule, nothing changes, the store is written.
  set_agent_rule_enabled("scout", "about-author", false);
  EXPECT_EQ(stored()["agents"]["scout"]["disabledBuiltinRules"], Json::array());

  Json entry = {
      {"customRules",
       Json::parse(R"([{"id":"c1","text":"x"},{"id":"c1","text":"y"},{"id":"c2","text":"z"}])")}};
  // Two rules share the id c1 and both are switched; c2 does not even gain an "enabled" member.
  edit_set_agent_rule_enabled(entry, "keeper", "c1", false);
  EXPECT_EQ(entry["customRules"][0]["enabled"], false);
  EXPECT_EQ(entry["customRules"][1]["enabled"], false);
  EXPECT_FALSE(entry["customRules"][2].contains("enabled"));
  edit_delete_agent_rule(entry, "c1");
  EXPECT_EQ(entry["customRules"], Json::parse(R"([{"id":"c2","text":"z"}])"));
  Json before = stored()["agents"]["keeper"];
  // This id belongs to a built-in rule, which deleting does not reach, so the entry stays equal.
  delete_agent_rule("keeper", "skip-reference");
  EXPECT_EQ(stored()["agents"]["keeper"], before);
}

TEST_F(AgentsTest, LegacyStoreIsSavedInObjectFormByTheFirstEdit) {
  testing_support::write_text(home_.path() / ".norva" / "agents.json",
                              R"([{"id":"keeper","custom":["a"],"on":true}])");
  // This read converts in memory and leaves the file an array, so the edit below converts it again
  // with a later time.
  std::string id = read_agents_store()["agents"]["keeper"]["customRules"][0]["id"];
  std::this_thread::sleep_for(
      std::chrono::milliseconds(3));  // identifiers carry the reading's millisecond
  set_agent_rule_enabled("keeper", id,
                         false);  // matches nothing: the next read makes new identifiers
  Json saved = stored();
  ASSERT_TRUE(saved.is_object());
  EXPECT_EQ(saved["agents"]["keeper"]["customRules"][0]["text"], "a");
  // Still true, because the id passed to the edit matched no rule.
  EXPECT_EQ(saved["agents"]["keeper"]["customRules"][0]["enabled"], true);
}

TEST_F(AgentsTest, AStoreOfAnotherKindIsKeptBesideWhenAnEditReplacesIt) {
  testing_support::write_text(home_.path() / ".norva" / "agents.json",
                              R"({"agents":"nope","mine":1})");
  set_agent("keeper", false);
  EXPECT_EQ(stored()["agents"]["keeper"]["enabled"], false);
  int kept = 0;
  for (const auto& entry : std::filesystem::directory_iterator(home_.path() / ".norva")) {
    // The name is matched by its beginning, since the rest of it is not fixed here.
    if (entry.path().filename().string().starts_with("agents.json.corrupt-")) ++kept;
  }
  EXPECT_EQ(kept, 1);
}

// What counts is an object with an "agents" member, whatever its value: null is passed on as the
// reply. Without that member, or with an array around it, the edit is made locally.
TEST_F(AgentsTest, TheServersAgentsListIsTheReply) {
  struct Case {
    Json data;
    bool local;
  } cases[] = {
      {Json::parse(R"({"agents":null})"), false},
      {Json::parse(R"({"agents":[1],"extra":true})"), false},
      {Json::parse(R"({"ok":true})"), true},
      {Json::parse(R"([{"agents":[]}])"), true},
  };
  for (const auto& c : cases) {
    // An earlier case may have written the store, which would spoil the check for "missing".
    std::filesystem::remove(home_.path() / ".norva" / "agents.json");
    FakeServerForTesting server(
        true, [&](std::string_view, const Json&) -> norva::Result<Json> { return c.data; });
    Json reply = set_agent("keeper", false);
    EXPECT_EQ(reply == c.data, !c.local) << c.data.dump();
    EXPECT_EQ(stored() != "missing", c.local) << c.data.dump();
    ASSERT_EQ(server.calls.size(), 1u);
    EXPECT_EQ(server.calls[0].op, "agent_set");
    EXPECT_EQ(server.calls[0].body, (Json{{"id", "keeper"}, {"enabled", false}}));
    // agent_command names no timeout, so the 20 seconds are a default of the link code.
    EXPECT_EQ(server.calls[0].timeout_seconds, 20);
  }
  // An error also leads to the local path. Keeper is off here because the last case above was a
  // local edit, so this check depends on the order of the cases.
  FakeServerForTesting failing(true, [](std::string_view, const Json&) -> norva::Result<Json> {
    return norva::error("tovak error");
  });
  EXPECT_EQ(view_of(list_agents(), "keeper")["enabled"], false);
}

TEST_F(AgentsTest, EachCommandSendsItsOperationAndBody) {
  // The empty list is a valid answer, so none of the four commands reaches the store, and ids
  // outside the catalog do as well as real ones.
  FakeServerForTesting server(true, [](std::string_view, const Json&) -> norva::Result<Json> {
    return Json{{"agents", Json::array()}};
  });
  list_agents();
  // The spaces must arrive at the server untouched, since trimming belongs to the local edit.
  set_agent_rules("x", {" a "});
  set_agent_rule_enabled("y", "r", true);
  delete_agent_rule("z", "r2");
  ASSERT_EQ(server.calls.size(), 4u);
  EXPECT_EQ(server.calls[0].op, "agents_list");
  EXPECT_EQ(server.calls[0].body, Json::object());
  EXPECT_EQ(server.calls[1].op, "agent_set_rules");
  EXPECT_EQ(server.calls[1].body, Json::parse(R"({"custom":[" a "],"id":"x"})"));
  EXPECT_EQ(server.calls[2].op, "agent_toggle_rule");
  EXPECT_EQ(server.calls[2].body, Json::parse(R"({"enabled":true,"id":"y","ruleId":"r"})"));
  EXPECT_EQ(server.calls[3].op, "agent_delete_rule");
  EXPECT_EQ(server.calls[3].body, Json::parse(R"({"id":"z","ruleId":"r2"})"));
  EXPECT_EQ(stored(), "missing");
}

}  // namespace
}  // namespace brain

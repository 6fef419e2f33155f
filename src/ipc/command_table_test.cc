/*
 * Holds the command table and the registered commands to each other. One test checks the table's
 * own names and ways; the other compares each registered command with its row, then looks up each
 * row's name in the registry.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <set>

#include "core/json.h"
#include "ipc/command.h"

namespace ipc {
namespace {

using norva::Json;

Json load_table() {
  std::ifstream in(std::string(NORVA_SOURCE_DIR) + "/src/ipc/command_table.json");
  return Json::parse(in);
}

TEST(CommandTable, HoldsTheWholeVocabulary) {
  Json table = load_table();
  ASSERT_FALSE(table.empty());
  const std::set<std::string> ways{"immediate", "task", "task_no_args"};
  std::set<std::string> lowered;
  for (const auto& row : table) {
    std::string name = row["name"];
    EXPECT_TRUE(ways.count(row["way"].get<std::string>())) << name << ": way " << row["way"];
    EXPECT_GE(name.size(), 5u);
    EXPECT_LE(name.size(), 34u);
    // Names must differ by more than case: "list_dir" and "List_Dir" would collide here.
    std::string lower;
    for (char c : name) lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    EXPECT_TRUE(lowered.insert(lower).second) << name;
  }
}

TEST(CommandTable, EveryRegisteredCommandMatchesItsRow) {
  Json table = load_table();
  std::map<std::string, Json> rows;
  // Rows with equal names would overwrite each other in this map; the test above is what reports
  // them.
  for (const auto& row : table) rows[row["name"]] = row;

  for (const Command* command : Registry::global().all()) {
    SCOPED_TRACE(command->name);
    auto row = rows.find(command->name);
    // Ends the test on a missing row, since the checks below dereference `row`.
    ASSERT_NE(row, rows.end())
        << "registered but not in the table: add its row to src/ipc/command_table.json";
    EXPECT_EQ(way_name(command->way), row->second["way"].get<std::string>());
    if (command->way == Way::immediate) {
      // The table writes null for an immediate command, not the "none" that `runner_name` would
      // give.
      EXPECT_TRUE(row->second["runner"].is_null());
    } else {
      EXPECT_EQ(runner_name(command->runner), row->second["runner"].get<std::string>());
    }
    Json params = Json::array();
    // Each parameter becomes a [key, type] pair, such as ["includeIgnored", "bool?"], and the
    // order counts in the comparison.
    for (const auto& p : command->params) params.push_back(Json::array({p.key, p.type}));
    EXPECT_EQ(params, row->second["params"]);
  }
  for (const auto& [name, row] : rows) {
    EXPECT_NE(Registry::global().find(name), nullptr)
        << name << " is in the table but nothing registers it: register its body or its "
        << "forwarding row in src/commands/<area>.cc";
  }
}

}  // namespace
}  // namespace ipc

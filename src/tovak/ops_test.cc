/*
 * Checks the operation table and the bots route waits through the functions of ops.h, so the rows
 * are tested as they were built in. The first two tests walk the table from `operations()` and
 * look names up again with `timeout_of`; the other two cover the waits that depend on a query or a
 * route.
 */
#include "tovak/ops.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

namespace tovak {
namespace {

TEST(OperationTable, HoldsEveryOperationOnceInByteOrder) {
  auto ops = operations();
  ASSERT_FALSE(ops.empty());
  for (std::size_t i = 1; i < ops.size(); ++i) EXPECT_LT(ops[i - 1].name, ops[i].name);
  for (const auto& op : ops) {
    EXPECT_EQ(timeout_of(op.name), op.timeout_s) << op.name;
    // Digits and "/" are allowed here, though `is_bots_route` refuses both.
    EXPECT_TRUE(std::all_of(op.name.begin(), op.name.end(), [](char c) {
      return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '/';
    })) << op.name;
  }
  std::set<std::string_view> slashed;
  for (const auto& op : ops) {
    if (op.name.find('/') != std::string_view::npos) slashed.insert(op.name);
  }
  // Pins the names of two segments: another name with a slash fails here until it is added to this
  // set.
  EXPECT_EQ(slashed, (std::set<std::string_view>{"cloud/mode", "cloud/status", "cloud/sync"}));
  // `lower_bound` can stop at a neighbouring row for these, so the name comparison after it must
  // turn each into nothing. "bots_broker" has its wait in the other table.
  for (auto name : {"", "bots_broker", "Status", "status ", "list_memories", "cloud"}) {
    EXPECT_FALSE(timeout_of(name)) << name;
  }
}

TEST(OperationTable, TimeoutsByGroup) {
  // The waits the operations are given; a slip of a digit in the data file lands outside them.
  const std::set<std::uint64_t> waits{15,  20,  30,  45,  50,  60,  75,  90,
                                      120, 180, 240, 300, 600, 900, 1800};
  for (const auto& op : operations()) {
    EXPECT_TRUE(waits.count(op.timeout_s))
        << op.name << " waits " << op.timeout_s
        << " s, a wait no other operation has: correct it in tovak/lib/operations.json, or add it "
           "here when its command's description names it";
  }

  const std::pair<std::string_view, std::uint64_t> rows[] = {
      {"status", 20},
      {"ask", 180},
      {"dedup", 120},
      {"progress", 20},
      {"memories_build", 30},
      {"memories_list", 20},
      {"cloud/mode", 20},
      {"cloud/status", 20},
      {"cloud/sync", 75},
      {"memory_scope_add", 120},
      {"memory_scope_get", 60},
      {"memory_scope_remove", 60},
      {"memory_scope_set", 60},
      {"memory_store_get", 20},
      {"memory_store_set", 240},
      {"converted_legacy_scan", 120},
      {"converted_legacy_move", 240},
      {"entity_manual_add", 300},
      {"build_index", 600},
      {"search_notes", 20},
      {"local_models_status", 15},
      {"openclaw_set", 45},
      {"support_chat", 50},
      {"website_scan", 900},
      {"entities_extract", 1800},
      {"reembed_start", 15},
  };
  // The set above lets a wrong but known wait through, such as 60 in place of 120, so these rows
  // are matched exactly.
  for (const auto& [name, seconds] : rows) EXPECT_EQ(timeout_of(name), seconds) << name;
  // A missing name would answer nothing, which equals no number, so this also proves that each
  // entity write is in the table.
  for (auto name : kEntityWrites) {
    EXPECT_EQ(timeout_of(name), name == "entity_manual_add" ? 300u : 120u) << name;
  }
}

TEST(OperationTable, MemoryListWaitsLongerForAQuery) {
  EXPECT_EQ(memories_list_timeout(std::nullopt), 20u);
  EXPECT_EQ(memories_list_timeout(""), 20u);
  EXPECT_EQ(memories_list_timeout(" \t\n "), 20u);
  // These bytes are U+3000, the ideographic space: white space beyond ASCII also counts as an
  // empty query.
  EXPECT_EQ(memories_list_timeout("\xE3\x80\x80"), 20u);
  EXPECT_EQ(memories_list_timeout("a"), 60u);
  EXPECT_EQ(memories_list_timeout("  who is ada  "), 60u);
}

TEST(OperationTable, BotsRoutes) {
  // Acceptance looks at the shape alone, so "bots_" with nothing after it passes.
  const std::pair<std::string_view, std::uint64_t> accepted[] = {
      {"bots_broker", 150},          {"bots_ai_models", 150},
      {"bots_connectors", 150},      {"bots_claude_status", 150},
      {"bots_market_save", 200},     {"bots_market_publish", 200},
      {"bots_engine_check", 60},     {"bots_helper_install", 40},
      {"bots_helper_uninstall", 40}, {"bots_", 30},
      {"bots_anything_else", 30},    {"bots__", 30},
  };
  for (const auto& [route, seconds] : accepted) {
    EXPECT_TRUE(is_bots_route(route)) << route;
    EXPECT_EQ(bots_route_timeout(route), seconds) << route;
  }
  // The route becomes part of the URL path, so a slash or a dot could lead to another operation.
  for (auto route :
       {"", "bots", "bot_broker", "Bots_broker", "bots_Broker", "bots_v2", "bots-broker",
        "bots_broker/../status", "bots_broker ", "xbots_broker", "bots_\xC3\xA9"}) {
    EXPECT_FALSE(is_bots_route(route)) << route;
  }
}

}  // namespace
}  // namespace tovak

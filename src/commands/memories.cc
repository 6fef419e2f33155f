#include "commands/memories.h"

#include <algorithm>

#include "brain/link.h"
#include "brain/packs.h"
#include "core/text.h"
#include "ipc/command.h"
#include "tovak/ops.h"

namespace commands {

namespace {

// A member of an object, or nullptr: server data may be of any shape.
const Json* member(const Json& data, std::string_view key) {
  if (!data.is_object()) return nullptr;
  auto it = data.find(key);
  return it == data.end() ? nullptr : &*it;
}

// A whole JSON number of zero or more as the server wrote it: 7.0, 1e3 and -3 are not.
std::optional<std::uint64_t> non_negative_integer(const Json* value) {
  if (!value) return std::nullopt;
  if (value->is_number_unsigned()) return value->get<std::uint64_t>();
  if (value->is_number_integer() && value->get<std::int64_t>() >= 0) {
    return static_cast<std::uint64_t>(value->get<std::int64_t>());
  }
  return std::nullopt;
}

}  // namespace

// --- list_memories ---------------------------------------------------------------------------

bool is_semantic_query(const std::string& q) { return !fsx::trim_ws(fsx::lossy_utf8(q)).empty(); }

Json memories_list_body(const std::optional<std::string>& q,
                        const std::optional<std::string>& status, std::optional<std::int64_t> limit,
                        const std::optional<std::string>& source_path) {
  Json body{{"q", q.value_or("")},
            {"status", status && !status->empty() ? *status : std::string("active")},
            {"limit", limit ? std::clamp<std::int64_t>(*limit, 1, 2000) : 1000}};
  if (source_path && !source_path->empty()) body["sourcePath"] = *source_path;
  return body;
}

namespace {
Json offline_memories() {
  return Json{{"memories", Json::array()}, {"semantic", false}, {"unavailable", true}};
}

// The screens show `text`; a memory that carries its text only as `fact` gets a copy of it.
Json with_text(const Json& memory) {
  if (!memory.is_object() || memory.contains("text")) return memory;
  const Json* fact = member(memory, "fact");
  if (!fact) return memory;
  Json copy = memory;
  copy["text"] = *fact;
  return copy;
}
}  // namespace

Json list_memories(const std::optional<std::string>& q, const std::optional<std::string>& status,
                   std::optional<std::int64_t> limit,
                   const std::optional<std::string>& source_path) {
  auto data = brain::ask({"memories_list", memories_list_body(q, status, limit, source_path),
                          tovak::memories_list_timeout(q)});
  const Json* memories = data ? member(*data, "memories") : nullptr;
  if (!memories || !memories->is_array()) return offline_memories();
  Json listed = Json::array();
  for (const Json& memory : *memories) listed.push_back(with_text(memory));
  return Json{{"memories", std::move(listed)}, {"semantic", is_semantic_query(q.value_or(""))}};
}

namespace {
const ipc::Registration list_memories_command{
    ipc::task("list_memories", ipc::Runner::off_thread, {"q", "status", "limit", "sourcePath"},
              [](std::optional<std::string> q, std::optional<std::string> status,
                 std::optional<std::int64_t> limit, std::optional<std::string> source_path) {
                return list_memories(q, status, limit, source_path);
              })};
}  // namespace

// --- memory_stats ----------------------------------------------------------------------------

namespace {
Json offline_memory_stats() {
  return Json{{"active", 0}, {"byKind", Json::object()}, {"total", 0}, {"unavailable", true}};
}

// Counts by `kind`; a memory without a text kind counts as a "fact".
Json count_by_kind(const Json& memories) {
  Json counts = Json::object();
  for (const Json& memory : memories) {
    const Json* kind = member(memory, "kind");
    std::string name = kind && kind->is_string() ? kind->get<std::string>() : "fact";
    Json& count = counts[name];
    count = count.is_null() ? 1 : count.get<std::uint64_t>() + 1;
  }
  return counts;
}
}  // namespace

Json memory_stats() {
  auto data = brain::ask({"memory_stats"});
  auto active = data ? non_negative_integer(member(*data, "active")) : std::nullopt;
  if (!active) return offline_memory_stats();
  // The server answered a moment ago: a failure now costs only the counts by kind.
  Json by_kind = Json::object();
  auto listed = brain::server_call({"memories_list", {{"limit", 1000}, {"status", "active"}}});
  if (listed) {
    const Json* memories = member(*listed, "memories");
    if (memories && memories->is_array()) by_kind = count_by_kind(*memories);
  }
  return Json{
      {"active", *active}, {"byKind", std::move(by_kind)}, {"live", true}, {"total", *active}};
}

namespace {
const ipc::Registration memory_stats_command{
    ipc::task("memory_stats", ipc::Runner::off_thread, [] { return memory_stats(); })};
}  // namespace

// --- memory_graph ----------------------------------------------------------------------------

namespace {
Json offline_memory_graph() {
  return Json{{"edges", Json::array()},
              {"nodes", Json::array()},
              {"totalMemories", 0},
              {"unavailable", true}};
}
}  // namespace

Json memory_graph() {
  return brain::forward_or_keyed({"memory_graph"}, "nodes", offline_memory_graph());
}

namespace {
const ipc::Registration memory_graph_command{
    ipc::task("memory_graph", ipc::Runner::off_thread, [] { return memory_graph(); })};
}  // namespace

// --- memory_aid_stats ------------------------------------------------------------------------

namespace {
Json offline_memory_aid_stats() {
  return Json{{"byAgent", Json::object()},
              {"byTool", Json::object()},
              {"last7d", 0},
              {"lastTs", nullptr},
              {"today", 0},
              {"total", 0},
              {"unavailable", true}};
}
}  // namespace

Json memory_aid_stats(std::optional<std::int64_t> since) {
  Json body{{"since", since ? Json(*since) : Json()}};
  return brain::forward_or({"memory_aid_stats", std::move(body)}, offline_memory_aid_stats());
}

namespace {
const ipc::Registration memory_aid_stats_command{
    ipc::task("memory_aid_stats", ipc::Runner::off_thread, {"since"},
              [](std::optional<std::int64_t> since) { return memory_aid_stats(since); })};
}  // namespace

// --- remember --------------------------------------------------------------------------------

Json remember(const std::vector<Json>& items) { return brain::remember(items); }

namespace {
const ipc::Registration remember_command{
    ipc::task("remember", ipc::Runner::off_thread, {"items"},
              [](std::vector<Json> items) { return remember(items); })};
}  // namespace

// --- memories_merge and memories_find_duplicates ---------------------------------------------

norva::Result<Json> memories_merge(std::int64_t keep_id,
                                   const std::vector<std::int64_t>& discard_ids) {
  return brain::forward_or_reject(
      {"memories_merge", {{"discardIds", discard_ids}, {"keepId", keep_id}}}, kMergeNotReady);
}

namespace {
const ipc::Registration memories_merge_command{
    ipc::task("memories_merge", ipc::Runner::off_thread_result, {"keepId", "discardIds"},
              [](std::int64_t keep_id, std::vector<std::int64_t> discard_ids) {
                return memories_merge(keep_id, discard_ids);
              })};
}  // namespace

norva::Result<Json> memories_find_duplicates(std::optional<double> threshold) {
  Json body = Json::object();
  if (threshold) body["threshold"] = *threshold;
  return brain::forward_or_reject({"memories_find_duplicates", std::move(body)},
                                  kDuplicatesNotReady);
}

namespace {
const ipc::Registration memories_find_duplicates_command{
    ipc::task("memories_find_duplicates", ipc::Runner::off_thread_result, {"threshold"},
              [](std::optional<double> threshold) { return memories_find_duplicates(threshold); })};
}  // namespace

// --- forget_plan, forget_apply and forget ----------------------------------------------------

namespace {
Json offline_forget_plan() {
  return Json{{"files", Json::array()}, {"memories", Json::array()}, {"unavailable", true}};
}
}  // namespace

Json forget_plan(const std::string& topic, const std::string& mode,
                 const std::optional<std::string>& replacement,
                 const std::optional<std::string>& root) {
  Json body{{"includeFiles", true}, {"mode", mode}, {"topic", topic}};
  if (replacement) body["replacement"] = *replacement;
  if (root) body["root"] = *root;
  return brain::forward_or({"forget_plan", std::move(body)}, offline_forget_plan());
}

namespace {
const ipc::Registration forget_plan_command{ipc::task(
    "forget_plan", ipc::Runner::off_thread, {"topic", "mode", "replacement", "root"},
    [](std::string topic, std::string mode, std::optional<std::string> replacement,
       std::optional<std::string> root) { return forget_plan(topic, mode, replacement, root); })};

Json offline_forget_apply() { return Json{{"applied", false}, {"unavailable", true}}; }

Json forget_apply(const std::string& topic, const std::string& mode,
                  const std::vector<Json>& memories, const std::vector<Json>& files) {
  Json body{{"files", files}, {"memories", memories}, {"mode", mode}, {"topic", topic}};
  return brain::forward_or({"forget_apply", std::move(body)}, offline_forget_apply());
}

const ipc::Registration forget_apply_command{
    ipc::task("forget_apply", ipc::Runner::off_thread, {"topic", "mode", "memories", "files"},
              [](std::string topic, std::string mode, std::vector<Json> memories,
                 std::vector<Json> files) { return forget_apply(topic, mode, memories, files); })};
}  // namespace

// Forgetting by id is not offered: the interface falls back to it only when the brain cannot
// plan, and then there is nothing that could forget.
Json forget(const std::vector<std::int64_t>& /*ids*/) {
  return Json{{"forgotten", 0}, {"unavailable", true}};
}

namespace {
const ipc::Registration forget_command{
    ipc::task("forget", ipc::Runner::off_thread, {"ids"},
              [](std::vector<std::int64_t> ids) { return forget(ids); })};
}  // namespace

}  // namespace commands

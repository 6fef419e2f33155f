#include "commands/memories.h"

#include <algorithm>

#include "brain/link.h"
#include "brain/packs.h"
#include "commands/frame.h"
#include "core/text.h"
#include "ipc/command.h"
#include "tovak/ops.h"

namespace commands {

namespace {

using norva::member;

// A member of an object, or nullptr: server data may be of any shape.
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

bool is_semantic_query(const std::string& q) {
  return !norva::trim_ws(norva::lossy_utf8(q)).empty();
}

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
  // The server knows whether it searched by meaning (a word search stands in without a model)
  // and how many memories matched before the limit; the query only guesses the first.
  const Json* semantic = member(*data, "semantic");
  Json reply{{"memories", std::move(listed)},
             {"semantic", semantic && semantic->is_boolean() ? semantic->get<bool>()
                                                             : is_semantic_query(q.value_or(""))}};
  if (auto total = non_negative_integer(member(*data, "total"))) reply["total"] = *total;
  return reply;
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

// The server's own counts over every memory, when it gives them whole: each kind a count of at
// least 1. Anything else is no count at all.
std::optional<Json> server_counts(const Json& data) {
  const Json* given = member(data, "byKind");
  if (!given || !given->is_object()) return std::nullopt;
  for (const Json& count : *given) {
    auto n = non_negative_integer(&count);
    if (!n || *n == 0) return std::nullopt;
  }
  return *given;
}
}  // namespace

Json memory_stats() {
  auto data = brain::ask({"memory_stats"});
  auto active = data ? non_negative_integer(member(*data, "active")) : std::nullopt;
  if (!active) return offline_memory_stats();
  // A server that counts by kind itself counts every memory; one page of the list would stop at
  // its first thousand.
  if (auto counted = server_counts(*data)) {
    return Json{
        {"active", *active}, {"byKind", std::move(*counted)}, {"live", true}, {"total", *active}};
  }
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

namespace {
const ipc::Registration memory_graph_command{forwarder({
    .name = "memory_graph",
    .down = offline_memory_graph(),
    .needs = "nodes",
})};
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

namespace {
const ipc::Registration memory_aid_stats_command{forwarder({
    .name = "memory_aid_stats",
    .args = {optional_integer("since")},
    .down = offline_memory_aid_stats(),
})};
}  // namespace

// --- remember --------------------------------------------------------------------------------

Json remember(const std::vector<Json>& items) { return brain::remember(items); }

namespace {
const ipc::Registration remember_command{
    ipc::task("remember", ipc::Runner::off_thread, {"items"},
              [](std::vector<Json> items) { return remember(items); })};
}  // namespace

// --- memories_merge and memories_find_duplicates ---------------------------------------------

// Refused while the server is down; a failed call is refused with the call's own text.
namespace {
const ipc::Registration memories_merge_command{forwarder({
    .name = "memories_merge",
    .args = {integer("keepId"), integer_list("discardIds")},
    .down = refused(kMergeNotReady),
})};

const ipc::Registration memories_find_duplicates_command{forwarder({
    .name = "memories_find_duplicates",
    .args = {omitted_when_absent(optional_number("threshold"))},
    .down = refused(kDuplicatesNotReady),
})};
}  // namespace

// --- forget_plan, forget_apply and forget ----------------------------------------------------

namespace {
Json offline_forget_plan() {
  return Json{{"files", Json::array()}, {"memories", Json::array()}, {"unavailable", true}};
}
}  // namespace

namespace {
// A plan always looks at the files as well as the memories.
const ipc::Registration forget_plan_command{forwarder({
    .name = "forget_plan",
    .args = {text("topic"), text("mode"), omitted_when_absent(optional_text("replacement")),
             omitted_when_absent(optional_text("root"))},
    .down = offline_forget_plan(),
    .body =
        [](const Args& args) {
          Json body{
              {"includeFiles", true}, {"mode", *args.find("mode")}, {"topic", *args.find("topic")}};
          if (const Json* replacement = args.find("replacement")) {
            body["replacement"] = *replacement;
          }
          if (const Json* root = args.find("root")) body["root"] = *root;
          return body;
        },
})};

const ipc::Registration forget_apply_command{forwarder({
    .name = "forget_apply",
    .args = {text("topic"), text("mode"), json_list("memories"), json_list("files")},
    .down = Json{{"applied", false}, {"unavailable", true}},
})};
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

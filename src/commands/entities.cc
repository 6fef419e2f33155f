#include "commands/entities.h"

#include <cstdint>
#include <optional>
#include <string>

#include "brain/link.h"
#include "ipc/command.h"

namespace commands {

namespace {

using ipc::Runner;
using norva::Json;

// While the server is down, or when it fails, each screen gets an empty view to show rather than
// an error; none of these says `unavailable`.

const ipc::Registration entities_list_command{ipc::task(
    "entities_list", Runner::off_thread, {"q", "type", "status", "limit", "offset", "onlyLinked"},
    [](std::optional<std::string> q, std::optional<std::string> type,
       std::optional<std::string> status, std::optional<std::int64_t> limit,
       std::optional<std::int64_t> offset, std::optional<bool> only_linked) {
      // Unlike the other reads, every filter goes with its default rather than null.
      Json body{{"q", q.value_or("")},           {"type", type.value_or("")},
                {"status", status.value_or("")}, {"limit", limit.value_or(50)},
                {"offset", offset.value_or(0)},  {"onlyLinked", only_linked.value_or(false)}};
      return brain::forward_or_keyed({"entities_list", std::move(body)}, "entities",
                                     Json{{"entities", Json::array()},
                                          {"total", 0},
                                          {"reviewCount", 0},
                                          {"ready", false},
                                          {"types", Json::array()}});
    })};

const ipc::Registration entities_resolve_command{ipc::task(
    "entities_resolve", Runner::off_thread, {"text", "root", "limit"},
    [](std::string text, std::optional<std::string> root, std::optional<std::int64_t> limit) {
      return brain::forward_or(
          {"entities_resolve",
           Json{{"text", std::move(text)}, {"root", or_null(root)}, {"limit", or_null(limit)}}},
          Json{{"candidates", Json::array()}, {"best", nullptr}, {"ambiguous", false}});
    })};

const ipc::Registration entity_detail_command{ipc::task(
    "entity_detail", Runner::off_thread, {"key", "id"},
    [](std::optional<std::string> key, std::optional<std::int64_t> id) {
      return brain::forward_or({"entity_detail", Json{{"key", or_null(key)}, {"id", or_null(id)}}},
                               Json{{"entity", nullptr}, {"ready", false}});
    })};

const ipc::Registration entity_bundle_command{
    ipc::task("entity_bundle", Runner::off_thread, {"key", "id", "includeHierarchy"},
              [](std::optional<std::string> key, std::optional<std::int64_t> id,
                 std::optional<bool> include_hierarchy) {
                return brain::forward_or(
                    {"entity_bundle", Json{{"key", or_null(key)},
                                           {"id", or_null(id)},
                                           {"includeHierarchy", or_null(include_hierarchy)}}},
                    Json{{"bundle", nullptr}, {"ready", false}});
              })};

const ipc::Registration entity_recall_command{ipc::task(
    "entity_recall", Runner::off_thread, {"key", "id", "query", "root", "includeHierarchy"},
    [](std::optional<std::string> key, std::optional<std::int64_t> id,
       std::optional<std::string> query, std::optional<std::string> root,
       std::optional<bool> include_hierarchy) {
      return brain::forward_or(
          {"entity_recall", Json{{"key", or_null(key)},
                                 {"id", or_null(id)},
                                 {"query", query.value_or("")},
                                 {"root", or_null(root)},
                                 {"includeHierarchy", or_null(include_hierarchy)}}},
          Json{{"entity", nullptr},
               {"scope", Json::array()},
               {"memories", Json::array()},
               {"notes", Json::array()}});
    })};

const ipc::Registration entity_types_command{ipc::task("entity_types", Runner::off_thread, [] {
  return brain::forward_or({"entity_types"}, Json{{"types", Json::array()}});
})};

const ipc::Registration entity_merge_suggestions_command{
    ipc::task("entity_merge_suggestions", Runner::off_thread, [] {
      return brain::forward_or({"entity_merge_suggestions"}, Json{{"suggestions", Json::array()}});
    })};

// --- building --------------------------------------------------------------------------------

// A build or an extraction that did not happen says so with `ok` false; its error text is dropped.

const ipc::Registration entities_build_command{
    ipc::task("entities_build", Runner::off_thread, {"force"}, [](std::optional<bool> force) {
      return brain::forward_or({"entities_build", Json{{"force", force.value_or(false)}}},
                               Json{{"ok", false},
                                    {"summary", nullptr},
                                    {"entities", Json::array()},
                                    {"total", 0},
                                    {"ready", false}});
    })};

// Holds its worker for as long as the server reads the notes, up to half an hour.
const ipc::Registration entities_extract_command{ipc::task(
    "entities_extract", Runner::off_thread, {"root", "maxNotes"},
    [](std::optional<std::string> root, std::optional<std::int64_t> max_notes) {
      return brain::forward_or(
          {"entities_extract", Json{{"root", or_null(root)}, {"maxNotes", or_null(max_notes)}}},
          Json{{"ok", false}, {"summary", nullptr}, {"ready", false}});
    })};

}  // namespace

}  // namespace commands

#include "commands/entities.h"

#include <cstdint>
#include <optional>
#include <string>

#include "commands/frame.h"
#include "ipc/command.h"

namespace commands {

namespace {

// While the server is down, or when it fails, each screen gets an empty view to show rather than
// an error; none of these says `unavailable`.

const ipc::Registration entities_list_command{forwarder({
    .name = "entities_list",
    // Unlike the other reads, every filter goes with its default rather than null.
    .args = {optional_text("q", ""), optional_text("type", ""), optional_text("status", ""),
             optional_integer("limit", 50), optional_integer("offset", 0),
             optional_flag("onlyLinked", false)},
    .down = Json{{"entities", Json::array()},
                 {"total", 0},
                 {"reviewCount", 0},
                 {"ready", false},
                 {"types", Json::array()}},
    .needs = "entities",
})};

const ipc::Registration entities_resolve_command{forwarder({
    .name = "entities_resolve",
    .args = {text("text"), optional_text("root"), optional_integer("limit")},
    .down = Json{{"candidates", Json::array()}, {"best", nullptr}, {"ambiguous", false}},
})};

const ipc::Registration entity_detail_command{forwarder({
    .name = "entity_detail",
    .args = {optional_text("key"), optional_integer("id")},
    .down = Json{{"entity", nullptr}, {"ready", false}},
})};

const ipc::Registration entity_bundle_command{forwarder({
    .name = "entity_bundle",
    .args = {optional_text("key"), optional_integer("id"),
             optional_flag("includeHierarchy", nullptr)},
    .down = Json{{"bundle", nullptr}, {"ready", false}},
})};

const ipc::Registration entity_recall_command{forwarder({
    .name = "entity_recall",
    .args = {optional_text("key"), optional_integer("id"), optional_text("query", ""),
             optional_text("root"), optional_flag("includeHierarchy", nullptr)},
    .down = Json{{"entity", nullptr},
                 {"scope", Json::array()},
                 {"memories", Json::array()},
                 {"notes", Json::array()}},
})};

const ipc::Registration entity_types_command{forwarder({
    .name = "entity_types",
    .down = Json{{"types", Json::array()}},
})};

const ipc::Registration entity_merge_suggestions_command{forwarder({
    .name = "entity_merge_suggestions",
    .down = Json{{"suggestions", Json::array()}},
})};

// --- building --------------------------------------------------------------------------------

// A build or an extraction that did not happen says so with `ok` false; its error text is dropped.

const ipc::Registration entities_build_command{forwarder({
    .name = "entities_build",
    .args = {optional_flag("force", false)},
    .down = Json{{"ok", false},
                 {"summary", nullptr},
                 {"entities", Json::array()},
                 {"total", 0},
                 {"ready", false}},
})};

// Holds its worker for as long as the server reads the notes, up to half an hour.
const ipc::Registration entities_extract_command{forwarder({
    .name = "entities_extract",
    .args = {optional_text("root"), optional_integer("maxNotes")},
    .down = Json{{"ok", false}, {"summary", nullptr}, {"ready", false}},
})};

}  // namespace

}  // namespace commands

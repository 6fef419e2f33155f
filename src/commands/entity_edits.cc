// The nine edits of the entities: each sends its arguments, every key always present, to the
// operation of its own name through `brain::entity_write`, and answers what that gives: the
// server's data, or {"ok": false, "error": ...} worded for the user. No edit rejects once its
// arguments are read.

#include <cstdint>
#include <optional>
#include <string>

#include "brain/link.h"
#include "commands/entities.h"
#include "ipc/command.h"

namespace commands {

namespace {

using ipc::Runner;
using norva::Json;

using Key = std::optional<std::string>;
using Id = std::optional<std::int64_t>;

// The last step of each command below: its return value is the command's reply, so no caller
// inspects the result. The operation's name has to match the command's own, as nothing here
// derives one from the other.
Json edit(std::string_view op, Json body) { return brain::entity_write({op, std::move(body)}); }

// Gives the two keys by which most edits name their entity. Neither is checked: with both absent
// the body is {"id":null,"key":null}, and an empty key stays "" instead of becoming null. Telling
// these apart is left to the server.
Json reference(const Key& key, const Id& id) {
  return Json{{"key", or_null(key)}, {"id", or_null(id)}};
}

// The names in braces belong to the lambda's parameters by position. An optional parameter accepts
// a missing or null argument, while a plain one rejects the call before the lambda runs.
const ipc::Registration entity_confirm_command{
    ipc::task("entity_confirm", Runner::off_thread, {"key", "id"},
              [](Key key, Id id) { return edit("entity_confirm", reference(key, id)); })};

// The new name is required but not checked further, so "" and "  Jane  DOE " are sent as they are.
const ipc::Registration entity_rename_command{
    ipc::task("entity_rename", Runner::off_thread, {"key", "id", "name"},
              [](Key key, Id id, std::string name) {
                Json body = reference(key, id);
                body["name"] = std::move(name);
                return edit("entity_rename", std::move(body));
              })};

const ipc::Registration entity_retype_command{
    ipc::task("entity_retype", Runner::off_thread, {"key", "id", "type"},
              [](Key key, Id id, std::string type) {
                // Starts from the shared key and id, then adds the one field particular to this
                // edit; the type's spelling is kept, so "Company" stays capitalised.
                Json body = reference(key, id);
                body["type"] = std::move(type);
                return edit("entity_retype", std::move(body));
              })};

const ipc::Registration entity_delete_command{
    ipc::task("entity_delete", Runner::off_thread, {"key", "id"},
              [](Key key, Id id) { return edit("entity_delete", reference(key, id)); })};

// Two entities need four separate keys, so `reference` does not fit. Survivor and loser have the
// same types, so swapping their names or parameters would still compile and would exchange the two
// entities.
const ipc::Registration entity_merge_command{
    ipc::task("entity_merge", Runner::off_thread,
              {"survivorKey", "survivorId", "loserKey", "loserId", "keepName"},
              [](Key survivor_key, Id survivor_id, Key loser_key, Id loser_id, Key keep_name) {
                return edit("entity_merge", Json{{"survivorKey", or_null(survivor_key)},
                                                 {"survivorId", or_null(survivor_id)},
                                                 {"loserKey", or_null(loser_key)},
                                                 {"loserId", or_null(loser_id)},
                                                 {"keepName", or_null(keep_name)}});
              })};

// The memory id must be an i64 that is present: 1.5 and "m_1" are rejected, while -1 is passed on.
const ipc::Registration entity_detach_command{
    ipc::task("entity_detach", Runner::off_thread, {"key", "id", "memoryId"},
              [](Key key, Id id, std::int64_t memory_id) {
                Json body = reference(key, id);
                body["memoryId"] = memory_id;
                return edit("entity_detach", std::move(body));
              })};

// All three texts are required and share one type, so only their order ties `fromKey` and `toKey`
// to the right ends.
const ipc::Registration entity_add_relationship_command{
    ipc::task("entity_add_relationship", Runner::off_thread, {"fromKey", "toKey", "relation"},
              [](std::string from_key, std::string to_key, std::string relation) {
                return edit("entity_add_relationship", Json{{"fromKey", std::move(from_key)},
                                                            {"toKey", std::move(to_key)},
                                                            {"relation", std::move(relation)}});
              })};

const ipc::Registration entity_set_relationship_command{ipc::task(
    "entity_set_relationship", Runner::off_thread, {"relId", "state"},
    [](std::int64_t rel_id, std::string state) {
      return edit("entity_set_relationship", Json{{"relId", rel_id}, {"state", std::move(state)}});
    })};

// Linking the notes that mention the new name may take the server a while: 300 s, not 120 s.
const ipc::Registration entity_manual_add_command{ipc::task(
    "entity_manual_add", Runner::off_thread, {"name", "type", "root"},
    [](std::string name, Key type, Key root) {
      // Only the name is required; {"name":"Blue Harbor Ltd"} goes out with `type` and `root` as
      // null.
      return edit(
          "entity_manual_add",
          Json{{"name", std::move(name)}, {"type", or_null(type)}, {"root", or_null(root)}});
    })};

}  // namespace

}  // namespace commands

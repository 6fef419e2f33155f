/*
 * Turns an operation word and an optional folder list into one brain call and returns its data.
 * The table gives each word its operation name and the part of the list to send, from which
 * `scope_body` builds the body. An unknown word is answered before anything is sent. A failed
 * "get" yields an empty scope, while the other words report the failure.
 */
#include "commands/memory_scope.h"

#include "brain/link.h"
#include "ipc/command.h"

namespace commands {

namespace {

// What an operation word sends: nothing, the whole list, or its first folder under one key.
enum class Sends { nothing, all_folders, first_as_folder, first_as_dir };

struct ScopeOp {
  std::string_view word;
  std::string_view operation;
  Sends sends;
};

// Matched byte for byte: "Get" or " get" is no word of this table.
constexpr ScopeOp kScopeOps[] = {
    {"get", "memory_scope_get", Sends::nothing},
    {"set", "memory_scope_set", Sends::all_folders},
    {"add", "memory_scope_add", Sends::first_as_folder},
    {"remove", "memory_scope_remove", Sends::first_as_folder},
    {"store_get", "memory_store_get", Sends::nothing},
    {"store_set", "memory_store_set", Sends::first_as_dir},
    {"legacy_scan", "converted_legacy_scan", Sends::nothing},
    {"legacy_move", "converted_legacy_move", Sends::nothing},
};

const ScopeOp* find_op(std::string_view word) {
  for (const ScopeOp& op : kScopeOps) {
    if (op.word == word) return &op;
  }
  return nullptr;
}

Json scope_body(Sends sends, const std::optional<std::vector<std::string>>& folders) {
  // A missing list and an empty one both give null here, so the key is still sent, with a null
  // value.
  Json first = folders && !folders->empty() ? Json(folders->front()) : Json();
  switch (sends) {
    case Sends::nothing:
      return Json::object();
    case Sends::all_folders:
      // Here the two differ: a missing list is sent as null, an empty one as [].
      return Json{{"folders", folders ? Json(*folders) : Json()}};
    case Sends::first_as_folder:
      return Json{{"folder", std::move(first)}};
    case Sends::first_as_dir:
      return Json{{"dir", std::move(first)}};
  }
  return Json::object();
}

// Reading the locations never shows an error: the screen shows no folders until the brain answers.
Json offline_scope() {
  return Json{{"folders", Json::array()}, {"needsChoice", false}, {"unavailable", true}};
}

}  // namespace

Json memory_scope(const std::string& op, const std::optional<std::vector<std::string>>& folders) {
  const ScopeOp* found = find_op(op);
  if (!found) return Json{{"error", kUnknownScopeOp}, {"unavailable", true}};
  brain::Call call{found->operation, scope_body(found->sends, folders)};
  if (found->word == "get") {
    // The reason for a failure is dropped here, so "get" never returns an error text.
    if (auto data = brain::ask(call)) return std::move(*data);
    return offline_scope();
  }
  // Checked before the call so that a server that is not up gives the starting message instead of
  // a call error.
  if (!brain::server_up()) return brain::failure(kEngineStarting);
  auto reply = brain::server_call(call);
  if (!reply) return brain::failure(reply.error());
  return std::move(reply).value();
}

namespace {
const ipc::Registration memory_scope_command{
    ipc::task("memory_scope", ipc::Runner::off_thread, {"op", "folders"},
              [](std::string op, std::optional<std::vector<std::string>> folders) {
                return memory_scope(op, folders);
              })};
}  // namespace

}  // namespace commands

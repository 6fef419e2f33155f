#include "commands/packs.h"

#include "brain/link.h"
#include "brain/packs.h"
#include "commands/frame.h"
#include "core/store.h"
#include "ipc/command.h"

namespace commands {

namespace {

using norva::member;

using ipc::Runner;

constexpr std::string_view kPacksStore = "packs.json";

Json copy_or(const Json* value, Json fallback = nullptr) { return value ? *value : fallback; }

bool same_id(const Json& record, const std::string& id) {
  const Json* record_id = member(record, "id");
  return record_id && record_id->is_string() && record_id->get_ref<const std::string&>() == id;
}

// packs.json, or an empty list for a store that is missing, unreadable or not a list.
Json stored_packs() {
  Json stored = norva::read_json(kPacksStore, Json::array());
  return stored.is_array() ? stored : Json::array();
}

}  // namespace

// --- the Library -------------------------------------------------------------------------------

Json library_entry(const Json& record) {
  const Json* counts = member(record, "counts");
  const Json* total = counts ? member(*counts, "totalAvailable") : nullptr;
  if (!total && counts) total = member(*counts, "memories");
  const Json* state = member(record, "state");
  return Json{{"id", copy_or(member(record, "id"))},
              {"name", copy_or(member(record, "name"))},
              {"by", copy_or(member(record, "attribution"))},
              {"desc", copy_or(member(record, "description"))},
              {"niches", copy_or(member(record, "niches"))},
              {"total", copy_or(total)},
              {"added", copy_or(state ? member(*state, "added") : nullptr, 0)},
              {"files", copy_or(counts ? member(*counts, "files") : nullptr)}};
}

Json list_packs() {
  if (auto data = brain::ask({"packs_list"})) {
    const Json* packs = member(*data, "packs");
    if (packs && packs->is_array()) {
      Json entries = Json::array();
      for (const auto& record : *packs) entries.push_back(library_entry(record));
      return Json{{"packs", std::move(entries)},
                  {"recommended", copy_or(member(*data, "recommended"), Json::array())},
                  {"registries", Json::array()}};
    }
  }
  Json stored = stored_packs();
  Json recommended = Json::array();
  for (const auto& record : stored) recommended.push_back(copy_or(member(record, "id")));
  return Json{{"packs", std::move(stored)},
              {"recommended", std::move(recommended)},
              {"registries", Json::array()}};
}

norva::Result<Json> pack_add_memories(const std::string& id, const std::vector<std::string>& ids,
                                      const std::optional<std::string>& root) {
  Json body{{"id", id}, {"memoryIds", ids}, {"root", root ? Json(*root) : Json()}};
  if (auto data = brain::ask_keyed({"pack_add_memories", std::move(body)}, "added")) {
    return Json{{"added", (*data)["added"]},
                {"pack", brain::tovak_getpack_to_ui(copy_or(member(*data, "pack")))}};
  }
  // Nothing is added on this side: the stored pack is shown as it stands.
  auto pack = brain::get_pack(id);
  if (!pack) return pack;
  return Json{{"added", 0}, {"pack", (*pack)["pack"]}, {"unavailable", true}};
}

// --- forks -------------------------------------------------------------------------------------

namespace {

// The option of the server's first fork that `which` picks: the first for exactly "a", the
// second for anything else. Nothing when the pack has no fork with an id, or no such option.
struct ServerChoice {
  std::string fork_id;
  std::string option_id;
};

std::optional<ServerChoice> server_choice(const Json& data, const std::string& which) {
  const Json* pack = member(data, "pack");
  const Json* forks = pack ? member(*pack, "forks") : nullptr;
  if (!forks || !forks->is_array() || forks->empty()) return std::nullopt;
  const Json& fork = (*forks)[0];
  const Json* fork_id = member(fork, "id");
  ServerChoice choice;
  if (fork_id && fork_id->is_string()) choice.fork_id = fork_id->get<std::string>();
  const Json* options = member(fork, "options");
  std::size_t index = which == "a" ? 0 : 1;
  if (choice.fork_id.empty() || !options || !options->is_array() || options->size() <= index) {
    return std::nullopt;
  }
  const Json* option_id = member((*options)[index], "id");
  if (option_id && option_id->is_string()) choice.option_id = option_id->get<std::string>();
  return choice;
}

// Marks every stored record of `id` as answered with `which` and answers the stance text of the
// last one marked. A record whose `fork` is some other kind than an object cannot hold the answer
// and is left as it is. A store that is not a list is not ours to replace and is not written.
std::string record_answer_locally(const std::string& id, const std::string& which) {
  auto lock = norva::lock_store(kPacksStore);
  Json stored = norva::read_json(kPacksStore, Json::array());
  if (!stored.is_array()) return {};
  std::string stance;
  for (auto& record : stored) {
    if (!same_id(record, id)) continue;
    Json& fork = record["fork"];
    if (fork.is_null()) fork = Json::object();
    if (!fork.is_object()) continue;
    fork["answered"] = which;
    const Json* text = member(fork, which == "a" ? "memA" : "memB");
    stance = text && text->is_string() ? text->get<std::string>() : std::string();
  }
  norva::write_json(kPacksStore, stored);
  return stance;
}

}  // namespace

norva::Result<Json> answer_fork(const std::string& id, const std::string& which) {
  if (auto data = brain::ask({"pack_get", Json{{"id", id}}})) {
    if (auto choice = server_choice(*data, which)) {
      // Whatever the server makes of the answer, the pack it then shows is the answer.
      (void)brain::ask({"pack_answer_fork", Json{{"id", id},
                                                 {"forkId", choice->fork_id},
                                                 {"optionId", choice->option_id},
                                                 {"remember", true}}});
      return brain::get_pack(id);
    }
  }
  std::string stance = record_answer_locally(id, which);
  if (!stance.empty()) {
    brain::remember({Json{{"kind", "preference"},
                          {"text", stance},
                          {"entities", Json::array()},
                          {"confidence", 0.9},
                          {"sourceTitle", "Library stance"}}});
  }
  return brain::get_pack(id);
}

namespace {

const ipc::Registration list_packs_command{
    ipc::task("list_packs", Runner::off_thread, [] { return list_packs(); })};

const ipc::Registration get_pack_command{
    ipc::task("get_pack", Runner::off_thread_result, {"id"},
              [](std::string id) { return brain::get_pack(id); })};

const ipc::Registration pack_add_memories_command{ipc::task(
    "pack_add_memories", Runner::off_thread_result, {"id", "memoryIds", "root"},
    [](std::string id, std::vector<std::string> memory_ids, std::optional<std::string> root) {
      return pack_add_memories(id, memory_ids, root);
    })};

// The core writes no file itself: the server installs the playbook where it is asked to.
const ipc::Registration pack_install_file_command{forwarder({
    .name = "pack_install_file",
    .args = {text("id"), text("fileId"), text("folder")},
    .down = refused(kPlaybookNotNow),
})};

const ipc::Registration answer_fork_command{
    ipc::task("answer_fork", Runner::off_thread_result, {"id", "which"},
              [](std::string id, std::string which) { return answer_fork(id, which); })};

// Shared setups come from the online service: no up-check, a server that is down is a failed call.
const ipc::Registration pack_by_code_command{forwarder({
    .name = "pack_by_code",
    .args = {text("code")},
    .shape = Shape::unguarded,
})};

const ipc::Registration marketplace_list_command{forwarder({
    .name = "marketplace_list",
    .shape = Shape::unguarded,
})};

}  // namespace

}  // namespace commands

/*
 * Answers the notes commands from two sources: the brain server and the core's own index. Search
 * and duplicates ask the server first and compute a local answer when its data does not fit.
 * Semantic search, questions, enhancing and folder scans have no local version, so they are
 * forwarded with a fixed reply for a server that is down or a call that fails. The registrations
 * at the end bind these functions to command names, argument checks and runners.
 */
#include "commands/notes.h"

#include <unordered_map>

#include "brain/link.h"
#include "commands/frame.h"
#include "core/text.h"
#include "index/index.h"
#include "index/related.h"
#include "index/search.h"
#include "ipc/command.h"

namespace norva::index {

// The keyed question only makes sure that `results` is there, so its type is checked here: a reply
// such as `{"results":"x"}` is dropped and the local search runs.
Json search_notes_routed(const std::string& root, const std::string& q, std::uint64_t limit) {
  auto reply = brain::ask_keyed({"search_notes", Json{{"limit", limit}, {"q", q}, {"root", root}}},
                                "results");
  if (reply && (*reply)["results"].is_array()) return std::move(*reply);
  return local_search(root, q, limit);
}

// Groups the notes in one pass. Each new lowercased title gets the next free slot, so the titles
// Alpha, Other, alpha go to slots 0, 1, 0, and only slot 0 becomes a cluster.
Result<Json> local_duplicates(const std::string& root) {
  auto index = build_index(root, false);
  // The index error, such as a root outside the permitted folders, is handed to the caller instead
  // of an empty list.
  if (!index) return std::move(index).take_error();
  std::unordered_map<std::string, std::size_t> group_of;
  std::vector<std::pair<std::string, Json>> groups;  // in the order keys were first seen
  for (const auto& note : index->data->files) {
    const Note& file = *note;
    std::string key = norva::lowercase(file.title);
    // `groups.size()` is the slot a new key will take. For a known key `emplace` changes nothing
    // and `it` points to the earlier slot, so the group has to be appended before it is indexed
    // below.
    auto [it, fresh] = group_of.emplace(key, groups.size());
    if (fresh) groups.emplace_back(key, Json::array());
    groups[it->second].second.push_back(
        Json{{"path", file.path}, {"rel", file.rel}, {"size", file.size}, {"title", file.title}});
  }
  Json clusters = Json::array();
  for (auto& [key, notes] : groups) {
    // A title held by a single note is no duplicate.
    if (notes.size() < 2) continue;
    clusters.push_back(Json{{"notes", std::move(notes)}, {"reason", "same title \"" + key + "\""}});
  }
  return Json{{"clusters", std::move(clusters)}, {"unavailable", true}};
}

// Any value under `clusters` is accepted as it came, with no check that it is an array.
Result<Json> find_duplicates(const std::string& root) {
  if (auto clusters = brain::ask_keyed({"dedup", Json{{"root", root}}}, "clusters")) {
    return std::move(*clusters);
  }
  return local_duplicates(root);
}

namespace {

using commands::Args;
using commands::forwarder;

Json search_fallback(const std::string& error) {
  return Json{{"error", error}, {"results", Json::array()}, {"unavailable", true}};
}

Json answer_fallback(std::string answer) {
  return Json{{"answer", std::move(answer)},
              {"empty", true},
              {"sources", Json::array()},
              {"unavailable", true}};
}

// Echoes the requested `kind`, so the reply depends on the arguments and cannot be a fixed value.
Json enhance_fallback(const Args& args) {
  return Json{{"available", false}, {"kind", args.value_or_default("kind")}};
}

const ipc::Registration build_index_registration{ipc::immediate(
    "build_index", {"root", "force"}, [](std::string root, std::optional<bool> force) {
      return build_index(root, force.value_or(false));
    })};

const ipc::Registration related_notes_registration{
    ipc::immediate("related_notes", {"root", "path"},
                   [](std::string root, std::string path) { return related_notes(root, path); })};

// Runs off the calling thread, as the question to the server may take as long as its timeout.
const ipc::Registration search_notes_registration{
    ipc::task("search_notes", ipc::Runner::off_thread, {"root", "q", "limit"},
              [](std::string root, std::string q, std::optional<std::uint64_t> limit) {
                return search_notes_routed(root, q, limit.value_or(kDefaultSearchLimit));
              })};

const ipc::Registration search_semantic_registration{forwarder({
    .name = "search_semantic",
    .args = {commands::text("root"), commands::text("q"), commands::optional_unsigned("limit", 8)},
    .down = search_fallback(
        "The local AI brain is offline; semantic search needs Ollama + the Norva brain."),
    .failed = search_fallback,
})};

// Uses the runner for functions that return a `Result`, because the local finder can fail.
const ipc::Registration find_duplicates_registration{
    ipc::task("find_duplicates", ipc::Runner::off_thread_result, {"root"},
              [](std::string root) { return find_duplicates(root); })};

// Forwarded under the shorter name `ask`. An absent or null `root` is left out of the body and not
// sent as null.
const ipc::Registration ask_notes_registration{forwarder({
    .name = "ask_notes",
    .args = {commands::text("question"),
             commands::omitted_when_absent(commands::optional_text("root"))},
    .down = answer_fallback("The local AI brain is offline. Turn it on (Ollama + the Norva brain) "
                            "to ask questions answered from your notes."),
    .failed =
        [](const std::string& error) {
          return answer_fallback("The local AI is not available right now (" + error +
                                 "). Start Ollama to ask your notes.");
        },
    .op = "ask",
})};

const ipc::Registration note_enhance_registration{forwarder({
    .name = "note_enhance",
    .args = {commands::text("text"), commands::text("kind")},
    .down = enhance_fallback,
    .failed =
        [](const std::string& error, const Args& args) {
          Json reply = enhance_fallback(args);
          reply["error"] = error;
          return reply;
        },
})};

// With no `failed` entry, the `down` reply also answers a failed call.
const ipc::Registration notes_scan_folders_registration{forwarder({
    .name = "notes_scan_folders",
    .args = {commands::optional_flag("force", false)},
    .down = Json{{"dismissed", Json::array()}, {"found", Json::array()}, {"fromCache", false}},
})};

const ipc::Registration notes_scan_dismiss_registration{forwarder({
    .name = "notes_scan_dismiss",
    .args = {commands::text("path")},
    .down = Json{{"ok", false}},
})};

}  // namespace

}  // namespace norva::index

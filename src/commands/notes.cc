#include "commands/notes.h"

#include <unordered_map>

#include "brain/link.h"
#include "core/text.h"
#include "index/index.h"
#include "index/search.h"
#include "ipc/command.h"

namespace norva::index {

Json search_semantic(const std::string& root, const std::string& q,
                     std::optional<std::uint64_t> limit) {
  auto fallback = [](const std::string& error) {
    return Json{{"error", error}, {"results", Json::array()}, {"unavailable", true}};
  };
  return brain::forward_or_else(
      {"search_semantic", Json{{"limit", limit.value_or(8)}, {"q", q}, {"root", root}}},
      fallback("The local AI brain is offline; semantic search needs Ollama + the Norva brain."),
      fallback);
}

Result<Json> local_duplicates(const std::string& root) {
  auto index = build_index(root, false);
  if (!index) return std::move(index).take_error();
  std::unordered_map<std::string, std::size_t> group_of;
  std::vector<std::pair<std::string, Json>> groups;  // in the order keys were first seen
  for (const auto& note : index->data->files) {
    const Note& file = *note;
    std::string key = fsx::lowercase(file.title);
    auto [it, fresh] = group_of.emplace(key, groups.size());
    if (fresh) groups.emplace_back(key, Json::array());
    groups[it->second].second.push_back(
        Json{{"path", file.path}, {"rel", file.rel}, {"size", file.size}, {"title", file.title}});
  }
  Json clusters = Json::array();
  for (auto& [key, notes] : groups) {
    if (notes.size() < 2) continue;
    clusters.push_back(Json{{"notes", std::move(notes)}, {"reason", "same title \"" + key + "\""}});
  }
  return Json{{"clusters", std::move(clusters)}, {"unavailable", true}};
}

Result<Json> find_duplicates(const std::string& root) {
  if (auto clusters = brain::ask_keyed({"dedup", Json{{"root", root}}}, "clusters")) {
    return std::move(*clusters);
  }
  return local_duplicates(root);
}

Json ask_notes(const std::string& question, const std::optional<std::string>& root) {
  auto fallback = [](std::string answer) {
    return Json{{"answer", std::move(answer)},
                {"empty", true},
                {"sources", Json::array()},
                {"unavailable", true}};
  };
  Json body{{"question", question}};
  if (root) body["root"] = *root;
  return brain::forward_or_else(
      {"ask", std::move(body)},
      fallback("The local AI brain is offline. Turn it on (Ollama + the Norva brain) to ask "
               "questions answered from your notes."),
      [&](const std::string& error) {
        return fallback("The local AI is not available right now (" + error +
                        "). Start Ollama to ask your notes.");
      });
}

Json note_enhance(const std::string& text, const std::string& kind) {
  return brain::forward_or_else(
      {"note_enhance", Json{{"kind", kind}, {"text", text}}},
      Json{{"available", false}, {"kind", kind}}, [&](const std::string& error) {
        return Json{{"available", false}, {"error", error}, {"kind", kind}};
      });
}

Json notes_scan_folders(std::optional<bool> force) {
  return brain::forward_or(
      {"notes_scan_folders", Json{{"force", force.value_or(false)}}},
      Json{{"dismissed", Json::array()}, {"found", Json::array()}, {"fromCache", false}});
}

Json notes_scan_dismiss(const std::string& path) {
  return brain::forward_or({"notes_scan_dismiss", Json{{"path", path}}}, Json{{"ok", false}});
}

namespace {

const ipc::Registration search_notes_registration{
    ipc::task("search_notes", ipc::Runner::off_thread, {"root", "q", "limit"},
              [](std::string root, std::string q, std::optional<std::uint64_t> limit) {
                return brain::search_notes_routed(root, q, limit.value_or(kDefaultSearchLimit));
              })};

const ipc::Registration search_semantic_registration{
    ipc::task("search_semantic", ipc::Runner::off_thread, {"root", "q", "limit"},
              [](std::string root, std::string q, std::optional<std::uint64_t> limit) {
                return search_semantic(root, q, limit);
              })};

const ipc::Registration find_duplicates_registration{
    ipc::task("find_duplicates", ipc::Runner::off_thread_result, {"root"},
              [](std::string root) { return find_duplicates(root); })};

const ipc::Registration ask_notes_registration{
    ipc::task("ask_notes", ipc::Runner::off_thread, {"question", "root"},
              [](std::string question, std::optional<std::string> root) {
                return ask_notes(question, root);
              })};

const ipc::Registration note_enhance_registration{
    ipc::task("note_enhance", ipc::Runner::off_thread, {"text", "kind"},
              [](std::string text, std::string kind) { return note_enhance(text, kind); })};

const ipc::Registration notes_scan_folders_registration{
    ipc::task("notes_scan_folders", ipc::Runner::off_thread, {"force"},
              [](std::optional<bool> force) { return notes_scan_folders(force); })};

const ipc::Registration notes_scan_dismiss_registration{
    ipc::task("notes_scan_dismiss", ipc::Runner::off_thread, {"path"},
              [](std::string path) { return notes_scan_dismiss(path); })};

}  // namespace

}  // namespace norva::index

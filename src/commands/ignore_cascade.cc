// Ignoring a path together with what was learnt from it, and bringing it back. The brain server
// owns the cascade (rule, memories, index entries); when it cannot be reached the rule itself is
// still changed here, so the core's own index and walks honour it at once. A server that answers
// and refuses has said no: the rule is not written behind its back, or the core's index and the
// server's builds would disagree on what is ignored. For the same reason a rule made here passes
// the server's own checks first: a path that is empty, holds a NUL, is relative, or lies outside
// the home folder and the memory locations ("/" would stop every build) is refused with the
// server's words. Every path that may have changed a rule empties the notes-index cache.

#include <optional>
#include <string>
#include <string_view>

#include "brain/link.h"
#include "commands/frame.h"
#include "core/result.h"
#include "fsx/paths.h"
#include "ignore/ignore.h"
#include "index/index.h"
#include "ipc/command.h"
#include "tovak/call.h"

namespace commands {
namespace {

using norva::Json;

constexpr const char* kDefaultKind = "file";

// The path a rule may be made for, as the server would store it (normalised), or the server's
// refusal.
norva::Result<std::string> rule_path(std::string_view path) {
  if (path.empty()) return norva::error("Path required.");
  if (path.find('\0') != std::string_view::npos) return norva::error("Path is not a valid path.");
  if (path.front() != '/') return norva::error("Path must be an absolute path.");
  auto checked = fsx::check_path(path);
  if (!checked) return norva::error(std::string(fsx::kOutsideLocations));
  return fsx::path_text(checked->normal);
}

Json cascade_refusal(std::string error, const std::string& path, const std::string& kind) {
  return Json{{"error", std::move(error)},
              {"ignore", ignore::get_ignore()},
              {"indexRemoved", 0},
              {"kind", kind},
              {"memoriesRemoved", 0},
              {"ok", false},
              {"path", path},
              {"removedMemories", false}};
}

// The rule added here is the user's own, never marked as suggested, and no memory is touched.
// Answers the server's refusal instead when it would refuse the path.
Json ignore_locally(const std::string& path, const std::string& kind) {
  auto rule = rule_path(path);
  if (!rule) {
    Json reply = cascade_refusal(rule.error(), path, kind);
    reply["unavailable"] = true;
    return reply;
  }
  ignore::add_ignore(*rule, kind, /*ai=*/false);
  norva::index::clear_cache();
  return Json{{"ignore", ignore::get_ignore()}, {"indexRemoved", 0}, {"kind", kind},
              {"memoriesRemoved", 0},           {"ok", true},        {"path", *rule},
              {"removedMemories", false}};
}

// Whether a failed call never reached a server that could answer: not running, the request not
// sent (refused, reset, silent past the timeout), or the connection gone mid-reply. Every other
// failure is the server's own answer.
bool server_unreachable(std::string_view error) {
  constexpr std::string_view kSending = "error sending request";
  return error == tovak::kNotRunning || error == tovak::kBodyBroken ||
         error.substr(0, kSending.size()) == kSending;
}

const ipc::Registration ignore_cascade_command{ipc::task(
    "ignore_cascade", ipc::Runner::off_thread, {"path", "kind", "removeMemories"},
    [](std::string path, std::optional<std::string> kind_arg, std::optional<bool> remove_arg) {
      std::string kind = kind_arg.value_or(kDefaultKind);
      if (!brain::server_up()) {
        Json reply = ignore_locally(path, kind);
        reply["unavailable"] = true;
        return reply;
      }
      auto data = brain::server_call(
          {"ignore_cascade",
           Json{{"kind", kind}, {"path", path}, {"removeMemories", remove_arg.value_or(true)}}});
      if (data) {
        norva::index::clear_cache();
        return std::move(data).value();
      }
      if (!server_unreachable(data.error())) return cascade_refusal(data.error(), path, kind);
      Json reply = ignore_locally(path, kind);
      if (reply.contains("unavailable")) return reply;
      reply["ok"] = false;
      reply["error"] = data.error();
      return reply;
    })};

const ipc::Registration unignore_reprocess_command{ipc::task(
    "unignore_reprocess", ipc::Runner::off_thread, {"path", "kind", "root"},
    [](std::string path, std::optional<std::string> kind_arg, std::optional<std::string> root) {
      std::string kind = kind_arg.value_or(kDefaultKind);
      Json body{{"kind", kind}, {"path", path}};
      if (root) body["root"] = *root;
      if (auto data = brain::ask({"unignore_reprocess", body})) {
        norva::index::clear_cache();
        return std::move(*data);
      }
      ignore::remove_ignore(path);
      norva::index::clear_cache();
      return Json{{"buildKicked", false}, {"ignore", ignore::get_ignore()},
                  {"kind", kind},         {"ok", true},
                  {"path", path},         {"reindexed", 0},
                  {"requeued", 0},        {"unavailable", true}};
    })};

const ipc::Registration ignore_suggest_command{
    ipc::task("ignore_suggest", ipc::Runner::off_thread, {"root"}, [](std::string root) {
      auto data = brain::ask({"ignore_suggest", Json{{"root", root}}});
      Json reply = data ? std::move(*data)
                        : Json{{"ignore", ignore::get_ignore()}, {"suggested", Json::array()}};
      norva::index::clear_cache();
      return reply;
    })};

// Only counts: no rule changes and the index cache stays as it is.
const ipc::Registration ignore_memory_count_command{forwarder({
    .name = "ignore_memory_count",
    .args = {text("path"), optional_text("kind", kDefaultKind)},
    .down =
        [](const Args& args) {
          return Json{{"files", 0},
                      {"kind", args.value_or_default("kind")},
                      {"memories", 0},
                      {"path", args.value_or_default("path")},
                      {"unavailable", true}};
        },
})};

}  // namespace
}  // namespace commands

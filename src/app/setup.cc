/*
 * Locates the files that the brain server needs around the running program, publishes their paths
 * as environment variables and starts the server. The executable's path leads to the resource
 * folder, and both feed a function that only computes name and value pairs; a separate step writes
 * them into the process's environment. Publishing has to come before starting. Mending a stopped
 * update is a call of its own that setup does not make.
 */
#include "app/setup.h"

#include <unistd.h>

#include <cstdlib>
#include <string_view>

#include "core/text.h"
#include "tovak/link.h"
#include "update/updater_install.h"

namespace app {

namespace {

bool path_exists(const std::filesystem::path& path) {
  std::error_code ec;
  return std::filesystem::exists(path, ec);
}

// Absent, or present but not UTF-8.
bool unset(const std::vector<std::string>& env, std::string_view name) {
  auto value = tovak::env_get(env, name);
  return !value || !norva::is_valid_utf8(*value);
}

std::optional<std::filesystem::path> first_existing(
    const std::filesystem::path& base, std::initializer_list<std::string_view> relative) {
  // The order of the list is the preference: the first path that exists wins.
  for (auto rel : relative) {
    auto path = base / rel;
    if (path_exists(path)) return path;
  }
  return std::nullopt;
}

}  // namespace

std::vector<std::pair<std::string, std::string>> brain_path_handoff(
    const std::vector<std::string>& env, const std::optional<std::filesystem::path>& executable,
    const std::optional<std::filesystem::path>& resources) {
  std::vector<std::pair<std::string, std::string>> out;
  // A usable value here turns off the whole handoff, the two entry scripts included, so a caller
  // that sets its own runtime must also name its own scripts.
  if (!unset(env, "NORVA_TOVAK_NODE")) return out;

  if (executable && executable->has_parent_path()) {
    auto node = executable->parent_path() / "norva-node";
    if (path_exists(node)) {
      auto text = norva::lossy_utf8(node.string());
      out.emplace_back("NORVA_TOVAK_NODE", text);
      out.emplace_back("NORVA_MCP_NODE", text);
    }
  }
  if (!resources) return out;
  if (auto entry = first_existing(*resources, {"_up_/tovak/server.js", "tovak/server.js"})) {
    // Each script variable is checked by itself, so one set beforehand is kept while the other is
    // still filled in.
    if (unset(env, "NORVA_TOVAK_ENTRY")) {
      out.emplace_back("NORVA_TOVAK_ENTRY", norva::lossy_utf8(entry->string()));
    }
  }
  if (auto entry =
          first_existing(*resources, {"_up_/tovak/mcp/norva-mcp.js", "tovak/mcp/norva-mcp.js"})) {
    if (unset(env, "NORVA_MCP_ENTRY")) {
      out.emplace_back("NORVA_MCP_ENTRY", norva::lossy_utf8(entry->string()));
    }
  }
  return out;
}

std::optional<std::filesystem::path> executable_path() {
  std::error_code ec;
  // The link names the running binary itself, whatever argv[0] or PATH says.
  auto path = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec || path.empty()) return std::nullopt;
  return path;
}

// For /usr/bin/norva this gives /usr/share/norva when that exists, else /usr. A relative bin/norva
// has nothing above its folder and gives nothing.
std::optional<std::filesystem::path> resource_dir(
    const std::optional<std::filesystem::path>& executable) {
  if (!executable || !executable->has_parent_path()) return std::nullopt;
  auto above = executable->parent_path().parent_path();
  if (above.empty()) return std::nullopt;
  auto installed = above / "share" / "norva";
  if (path_exists(installed)) return installed;
  return above;
}

void setup() {
  publish_brain_paths();
  start_brain();
}

void recover_update() {
  // An update stopped part-way (the computer off between its steps) is mended at the next start,
  // not only at the next update: its staged tree can be as large as the install.
  auto exe = executable_path();
  if (!exe) return;
  // A program that does not lie in a recognised install has no root, and nothing is touched.
  if (auto root = update::update_install::install_root_of(*exe))
    update::update_install::recover(*root);
}

void publish_brain_paths() {
  // The brain server and every later restart read these values.
  auto exe = executable_path();
  // The pairs are all worked out from one reading of the environment before the first is set, so
  // setting one cannot change the choice of the next.
  for (const auto& [name, value] :
       brain_path_handoff(tovak::current_environment(), exe, resource_dir(exe))) {
    ::setenv(name.c_str(), value.c_str(), 1);
  }
}

void start_brain() { tovak::start(kPackageVersion); }

// Publishes nothing itself, so a caller that uses this in place of setup has to call
// publish_brain_paths first.
void start_brain_in_background() { tovak::start_in_background(kPackageVersion); }

void shutdown() { tovak::shutdown(); }

}  // namespace app

#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"
#include "core/result.h"

namespace permissions {

enum class DirAccess { Readable, Denied, Missing };

// Readable: it exists and listing it works (empty counts); Denied: it exists but cannot be
// listed; Missing: its metadata cannot be read. Never fails.
DirAccess can_read_dir(const std::filesystem::path& path);

// Linux has no full-disk-access gate: whatever the permission bits allow is allowed.
bool fda_effective();

// The address that `open_settings_pane` opens when it is given none.
inline constexpr std::string_view kFdaPaneUrl =
    "x-apple.systempreferences:com.apple.preference.security?Privacy_AllFiles";

struct ProtectedFolder {
  std::string name;
  std::string path;
  bool accessible = false;
  bool exists = false;
};

std::vector<ProtectedFolder> protected_folders();

norva::Json fda_status();
norva::Json permissions_status();

// What an address opens: a web or mail link in the user's default handler, or a pane of the
// desktop's settings app. Anything else is refused.
struct OpenPlan {
  std::vector<std::string> argv;  // argv[0] is looked up in PATH
  bool wait_for_exit = false;     // a link opener reports failures by its exit status
};

// The settings panes that the interface names, by their addresses on other systems.
enum class Pane { privacy, microphone, other };
std::optional<Pane> settings_pane(std::string_view url);

// The command for a URL, or the refusal text.
norva::Result<OpenPlan> plan_open(std::string_view url);

// Runs the argument vector without a shell. With `wait_for_exit`, waits up to `wait` for it to
// end and turns a failing exit into its error output; a launcher still running counts as opened.
norva::Result<void> launch(const OpenPlan& plan, std::chrono::milliseconds wait);

norva::Json open_settings_pane(const std::optional<std::string>& url);

}  // namespace permissions

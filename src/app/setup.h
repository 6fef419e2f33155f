#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "config/app_config.h"

namespace app {

// What both shells run once their event loop is about to start: publishing the brain server's
// paths, then starting it. The desktop shell runs the two halves apart, below.
void setup();

// Publishes the brain server's paths in the environment. Runs before any window or WebKit thread
// exists: setenv beside running threads is unsafe.
void publish_brain_paths();

// Puts the install tree back whole and removes what an update stopped part-way left beside it.
// Only the desktop's primary instance runs it: it alone installs updates, so no install of
// another instance can be under way.
void recover_update();

// Starts the brain server and waits for its ready line (at most 15 s) on the calling thread.
void start_brain();

// Starts the brain server on a worker and returns at once; the calls that need it wait for its
// ready line. For the desktop, whose window thread must go on drawing meanwhile.
void start_brain_in_background();

// What both shells run on the way out: stopping what `setup` started.
void shutdown();

// The package version handed to the brain server.
inline constexpr std::string_view kPackageVersion = config::kVersionText;

// The variables the set-up step publishes, in order, given the environment (as "NAME=value"
// entries), the running executable and the application's resource folder. Nothing at all when
// NORVA_TOVAK_NODE is already set.
std::vector<std::pair<std::string, std::string>> brain_path_handoff(
    const std::vector<std::string>& env, const std::optional<std::filesystem::path>& executable,
    const std::optional<std::filesystem::path>& resources);

// The running executable, from the system.
std::optional<std::filesystem::path> executable_path();

// Where the application's resources lie: `share/norva` beside an installed executable's folder,
// else the folder above the executable's (a build folder inside the checkout).
std::optional<std::filesystem::path> resource_dir(
    const std::optional<std::filesystem::path>& executable);

}  // namespace app

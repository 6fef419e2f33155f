#pragma once

#include <functional>

namespace app {

inline constexpr std::size_t kContextStackBytes = 8 * 1024 * 1024;

// Runs `build` on a thread of its own with an 8 MiB stack and waits for it. A thread that cannot
// be started is a fatal error ("unable to create thread with 8MiB stack"); a fatal error inside
// `build` prints one line to standard error and ends the process with status 101.
void run_on_big_stack(const std::function<void()>& build);

}  // namespace app

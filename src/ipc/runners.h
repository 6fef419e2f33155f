#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "ipc/command.h"

namespace ipc {

// "task <id> panicked with message \"...\"", "task <id> panicked" or "task <id> was cancelled".
std::string describe_panic(std::uint64_t task_id, const std::string* message);

inline constexpr std::string_view kBackgroundFailed = "background task failed: ";

// Runs a command's read-and-run step under the runner of its table row, on the current thread:
// a body that dies is recorded in the crash log and answered in the runner's own shape.
Reply run_guarded(const Command& command, const Payload& payload);

// The next task number; every guarded run takes one.
std::uint64_t next_task_id();

}  // namespace ipc

#pragma once

// Who owns a scratch file, and whether that owner still runs. A process id alone says neither: an
// AI app may start the MCP server in a sandbox with a process-id namespace of its own, where its id
// names another process here (or none), and an id is handed out again once its process is gone. So
// an owner is its process id, the namespace that id belongs to and the time the process started
// (clock ticks since boot, the same in every namespace). The stand-in brain server names its owners
// the same way (tovak/lib/owner-id.js).

#include <sys/types.h>

#include <cstdint>
#include <string_view>

namespace fsx {

struct Owner {
  pid_t pid = 0;
  std::uint32_t ns = 0;     // the process-id namespace's inode; 0 when not known
  std::uint64_t start = 0;  // the process's start time in clock ticks; 0 when not known
};

enum class OwnerState {
  self,     // this process
  alive,    // a running process of this namespace, started at that time
  gone,     // provably not running any more
  unknown,  // another namespace, or an owner named without namespace and start
};

// This process as an owner (namespace and start 0 where /proc cannot tell).
Owner self_owner();

OwnerState owner_state(const Owner& owner);

// The start time of a "/proc/<pid>/stat" text (its 22nd field); 0 when it has none.
std::uint64_t start_of_stat(std::string_view stat_text);

}  // namespace fsx

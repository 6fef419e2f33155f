#pragma once

// Who owns a scratch file, and whether that owner still runs. A process id alone says neither: an
// AI app may start the MCP server in a sandbox with a process-id namespace of its own, where its id
// names another process here (or none), and an id is handed out again once its process is gone. So
// an owner is its process id, the namespace that id belongs to and the time the process started.
// /proc gives start times on the reader's boot clock, which in a time namespace with a boot offset
// runs ahead of the machine's; the start kept is the machine's (the reader's own offset taken off),
// so that readers on both sides of a sandbox compare like with like. The stand-in brain server
// names and judges its owners the same way (tovak/lib/owner-id.js).

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string_view>

namespace norva {

struct Owner {
  pid_t pid = 0;
  std::uint32_t ns = 0;  // the process-id namespace's inode; 0 when not known
  std::uint64_t start =
      0;  // start time in clock ticks of the machine's boot clock; 0 when not known
};

enum class OwnerState {
  self,     // this process
  alive,    // a running process, started at that time
  gone,     // provably not running any more
  unknown,  // cannot be judged from here (a namespace whose processes are not seen, no /proc)
};

// This process as an owner (namespace and start 0 where /proc cannot tell).
Owner self_owner();

OwnerState owner_state(const Owner& owner);

// The start time of a "/proc/<pid>/stat" text (its 22nd field); 0 when it has none.
std::uint64_t start_of_stat(std::string_view stat_text);

// How far a boot clock runs ahead of the machine's, in ticks, from a "/proc/<pid>/timens_offsets"
// text; nullopt when the text gives no boot clock line.
std::optional<std::int64_t> boot_offset_of(std::string_view offsets_text, long ticks_per_second);

}  // namespace norva

#pragma once

// Starting another program: always an argument vector, never a shell, with the default signal
// dispositions (SIGPIPE included) and an empty signal mask in the child.

#include <sys/types.h>

#include <string>
#include <vector>

namespace norva {

enum class ProcessGroup { inherit, own_group, own_session };

struct SpawnSpec {
  std::vector<std::string> argv;  // argv[0] is looked up in PATH
  int stdout_fd = -1;             // -1: /dev/null
  int stderr_fd = -1;             // -1: /dev/null
  ProcessGroup group = ProcessGroup::inherit;
  const std::vector<std::string>* env = nullptr;  // "NAME=value" entries; null: this process's
  // The kernel kills the child (SIGKILL) when this process ends, however it ends, SIGKILL
  // included. Such children are forked from one thread that lives as long as the process,
  // since the kernel ties the signal to the thread that forked, not to the process.
  bool die_with_parent = false;
};

struct Spawned {
  pid_t pid = -1;
  int error = 0;  // errno of a failed start (EINVAL for an empty vector or a NUL byte)
  bool ok() const { return error == 0; }
};

// Standard input is always /dev/null. The descriptors given are duplicated onto the child's
// standard output and error; the caller keeps and closes its own.
Spawned spawn_process(const SpawnSpec& spec);

}  // namespace norva

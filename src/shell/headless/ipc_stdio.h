#pragma once

#include <iosfwd>

namespace headless {

// Drives the core over JSON lines: one request a line in, one reply or event a line out.
// Returns the process exit status once the input ends and every running call has answered.
int run_ipc_stdio(std::istream& in, std::ostream& out);

// Asks for a pipe of a megabyte, the widest an ordinary process may have, when `fd` is the
// writing end of a narrower one: a reply of many megabytes then goes in a sixteenth of the
// writes and wake-ups of the usual 64 KiB. Leaves anything else as it is.
void widen_output_pipe(int fd);

}  // namespace headless

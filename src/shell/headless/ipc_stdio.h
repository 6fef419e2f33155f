#pragma once

#include <iosfwd>

namespace headless {

// Drives the core over JSON lines: one request a line in, one reply or event a line out.
// Returns the process exit status once the input ends and every running call has answered.
int run_ipc_stdio(std::istream& in, std::ostream& out);

}  // namespace headless

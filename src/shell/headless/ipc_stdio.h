#pragma once

#include <cstddef>
#include <iosfwd>
#include <string>

namespace headless {

// The longest request line read; a longer one is skipped to its end unparsed. No command takes
// that much, and parsing tens of megabytes would hold every line behind it for seconds.
inline constexpr std::size_t kMaxRequestLineBytes = 16 * 1024 * 1024;

enum class LineRead { line, too_long, end };

// The next line of `in` (without its newline) into `line`, at most `max` bytes of it: `too_long`
// for a longer one, of which no more than `max` bytes are read (skip_request_line drops the rest);
// `end` once nothing is left.
LineRead read_request_line(std::istream& in, std::string& line,
                           std::size_t max = kMaxRequestLineBytes);

// Drops what is left of the current line, its newline included.
void skip_request_line(std::istream& in);

// Drives the core over JSON lines: one request a line in, one reply or event a line out.
// Returns the process exit status once the input ends and every running call has answered.
int run_ipc_stdio(std::istream& in, std::ostream& out);

// Asks for a pipe of a megabyte, the widest an ordinary process may have, when `fd` is the
// writing end of a narrower one: a reply of many megabytes then goes in a sixteenth of the
// writes and wake-ups of the usual 64 KiB. Leaves anything else as it is.
void widen_output_pipe(int fd);

}  // namespace headless

#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tovak {

// Where the brain server listens and the bearer token it expects; both come from its ready line.
struct Endpoint {
  std::uint16_t port = 0;
  std::string token;
};

inline constexpr std::string_view kReadyPrefix = "NORVA_TOVAK_READY ";

// Reads one line of the server's output (its line end may be included). Answers the endpoint when
// it is a ready line: the prefix, a port of 0 to 65535 (digits, at most one leading "+") and a
// token; words after the token are ignored. Anything else answers nothing.
std::optional<Endpoint> parse_ready_line(std::string_view line);

}  // namespace tovak

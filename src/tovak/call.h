#pragma once

// The one way the core asks the brain server for anything: a POST of a JSON body to a named
// operation on loopback, with the bearer token of its ready line and a timeout the caller fixes.

#include <cstdint>
#include <string>
#include <string_view>

#include "core/json.h"
#include "core/result.h"
#include "tovak/ready_line.h"

namespace tovak {

class Link;

// Failure texts that callers (and the interface) compare against.
inline constexpr std::string_view kNotRunning = "tovak not running";
inline constexpr std::string_view kTovakError = "tovak error";
inline constexpr std::string_view kDecodeError = "error decoding response body";
inline constexpr std::string_view kBuilderError = "builder error";
inline constexpr std::string_view kBodyBroken = "connection closed before message completed";

// "http://127.0.0.1:{port}/{op}"
std::string operation_url(std::uint16_t port, std::string_view op);

// "error sending request for url ({url})"
std::string sending_error(std::string_view url);

// Reads the reply envelope: `data` (null when absent) when `ok` is exactly true, else the `error`
// string when there is one, else "tovak error". Any JSON value is accepted.
norva::Result<norva::Json> read_envelope(const norva::Json& reply);

// One POST to the server at `endpoint`, on a connection of its own that ends with the call. The
// whole exchange is bounded by `timeout_s`; the HTTP status is not looked at.
norva::Result<norva::Json> post(const Endpoint& endpoint, std::string_view op,
                                const norva::Json& body, std::uint64_t timeout_s);

// Whether the process-wide link holds a token, once a start begun in the background has its ready
// line or has given up (it may wait that long: never on the window's thread). No network, no look
// at the child. `Link::is_up` answers at once.
bool is_up();

// `post` to the server of the process-wide link; "tovak not running" when it holds no token.
norva::Result<norva::Json> call_timeout(std::string_view op, norva::Json body,
                                        std::uint64_t timeout_s);

}  // namespace tovak

#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "core/json.h"

namespace deeplink {

struct OpenclawCallback {
  std::string code;
  std::string state;
};

// The longest sign-in callback link kept, in bytes. A real code and state take a few hundred; a
// longer link is no callback of ours and is dropped, never stored or announced.
inline constexpr std::size_t kMaxCallbackLinkBytes = 4096;

// The recognisers: each looks at one link and, when it is theirs and its value is well formed,
// keeps the value until the interface takes it and announces it while the main window exists.
void store_auth_callback(std::string_view link);
void store_import_code(std::string_view link);
void store_invite_code(std::string_view link);
void store_openclaw_callback(std::string_view link);

// Hands one link to all four recognisers in their order.
void deliver(std::string_view link);

// The listener of "deep-link://new-url": a JSON array of URL texts. Anything else is ignored whole.
void handle_open_urls(const norva::Json& payload);

// Takes a value out of its state, leaving it empty.
std::optional<std::string> take_auth_callback_url();
std::optional<std::string> take_import_code();
std::optional<std::string> take_invite_code();
std::optional<OpenclawCallback> take_openclaw_callback();

// Whether a code or state value has min..max characters, all ASCII letters, digits, "-" or "_".
bool is_code_value(std::string_view value, std::size_t min, std::size_t max);

// The link as a URL parser writes it back (scheme in lower case), or nothing when it is no URL.
std::optional<std::string> normalize_url(std::string_view text);

}  // namespace deeplink

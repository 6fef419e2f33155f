#pragma once

// The inbox: the brain server's items to approve, answer or dismiss, plus the about-me items
// ("aboutme:suggest:<key>:<hex value>", "aboutme:missing:<key>") that are settled here, in
// about_me.json, so that they can be settled while the server is down.

#include <optional>
#include <string>
#include <string_view>

#include "core/json.h"
#include "core/result.h"

namespace commands {

using norva::Json;

// The text whose UTF-8 bytes `hex` spells two digits a byte (either case); the empty text when the
// digits are odd in number, not hexadecimal, or the bytes are not UTF-8.
std::string decode_hex_value(std::string_view hex);

// Settles one item and answers the inbox view afresh. An about-me item never reaches the server.
// The server's refusal of an item fails with the server's words.
norva::Result<Json> inbox_resolve(const std::string& id, const std::optional<std::string>& action,
                                  const std::optional<std::string>& answer);

}  // namespace commands

#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace deeplink {

// Feeds one input to the recognisers, as a link and as a "deep-link://new-url" payload, and
// answers what went wrong: a taken value that breaks its rules. Nothing when all held.
std::optional<std::string> check_deeplink_recognisers(std::string_view input);

}  // namespace deeplink

#pragma once

// The brain pages: Markdown pages that the brain server writes from the entities, listed and read
// one at a time. The server decides what a page path may name; the native core passes it on.

#include <string_view>

namespace commands {

// What a page read answers whenever the server does not give the page, whatever its own reason.
inline constexpr std::string_view kBrainPagesUnavailable =
    "The brain pages are not available right now.";

}  // namespace commands

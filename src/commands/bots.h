#pragma once

// The one door from the interface to the brain server's bots: a route and its arguments in, the
// route's data (or a failure text) out, always as {ok, data} or {ok, error}. What a route does is
// the brain server's business; the core checks only the route's form and picks its timeout.

#include <optional>
#include <string>

#include "core/json.h"

namespace commands {

norva::Json bots_call(const std::string& route, const std::optional<norva::Json>& args);

}  // namespace commands

#pragma once

// The brain switch and the model commands of the interface: the brain's on-off state, the cloud
// model settings and tests, the voice-input token, the two local model servers and the brain
// download. The native core talks to no model service itself: each command forwards one operation
// to the brain server and answers its data unchanged, or a fixed reply the screens can show.

#include <optional>
#include <string>
#include <string_view>

#include "core/json.h"

namespace commands {

using norva::Json;

inline constexpr std::string_view kStillStartingUp =
    "Norva is still starting up. Try again in a moment.";

// Stores `state` in brain.json as the interface shows it, then answers the brain status view:
// what the server says, not what was stored.
Json brain_set(const std::string& state);

// The server's saved view, else its current view, else the fixed view of the default servers.
Json local_models_set(const Json& settings);

// "Your brain engine isn't installed yet. Get Ollama at <download page> ...".
std::string ollama_install_message();

}  // namespace commands

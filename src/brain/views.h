#pragma once

// Read-only views of the brain's state that the interface asks for again and again: each asks the
// brain server when it is up and otherwise answers what this side can build by itself.

#include "core/json.h"

namespace brain {

using norva::Json;

// The brain's status from the server's "status" data (cloud or local form), or the offline view.
Json brain_status();
// The status view built from the server's data.
Json brain_status_from(const Json& data);
// The fixed view while the server is down or its call fails.
Json offline_brain_status();

// The server's local-models data unchanged, or the fixed view of the two default model servers.
Json local_models_status();
Json offline_local_models();

// The server's profile unchanged, or the empty profile.
Json user_profile_get();
Json empty_user_profile();

// The live discover view from the server, or the cached one from discover.json.
Json discover_state();

}  // namespace brain

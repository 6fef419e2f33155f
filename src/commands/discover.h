#pragma once

// Discover: the niches and suggestions the brain inferred about the user's interests. A reaction
// the server cannot take only removes the suggestion from discover.json, so that it is not asked
// again, and says the brain is needed for the rest.

#include <optional>
#include <string>

#include "core/json.h"

namespace commands {

using norva::Json;

Json discover_react(const std::string& id, const std::string& stance,
                    const std::optional<std::string>& elaboration);

// Removes every stored suggestion whose `id` is the text `id`, keeping the others in order, and
// writes discover.json back whole. A store of another kind than an object (or null) is left as it
// is: it is not ours to replace.
void remove_stored_suggestion(const std::string& id);

Json discover_refresh(const std::string& root);

}  // namespace commands

#pragma once

// Packs: curated playbooks from the brain server's library, shown one at a time as a PackView, with
// packs.json as the copy used while the server does not answer.

#include <string>
#include <vector>

#include "core/json.h"
#include "core/result.h"

namespace brain {

using norva::Json;

// {"pack": view} from the server's "pack_get", else {"pack": record} from packs.json unchanged,
// else "Unknown pack.".
norva::Result<Json> get_pack(const std::string& id);

// The PackView of a brain-server pack record; any value gives an answer.
Json tovak_getpack_to_ui(const Json& record);

// Saving memories is not available here: the items are dropped.
Json remember(const std::vector<Json>& items);

}  // namespace brain

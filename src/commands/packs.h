#pragma once

// The Library of packs: curated playbooks the brain server keeps, shown here in the shapes the
// interface reads. packs.json is the Library's copy for while the server does not answer, and the
// place a fork answer is recorded when the server cannot take it.

#include <optional>
#include <string>
#include <vector>

#include "core/json.h"
#include "core/result.h"

namespace commands {

using norva::Json;

inline constexpr std::string_view kPlaybookNotNow =
    "Playbook files cannot be installed right now. Try again in a moment.";

// One Library entry made from the server's pack record.
Json library_entry(const Json& record);

Json list_packs();

norva::Result<Json> pack_add_memories(const std::string& id, const std::vector<std::string>& ids,
                                      const std::optional<std::string>& root);

norva::Result<Json> answer_fork(const std::string& id, const std::string& which);

}  // namespace commands

#pragma once

// The notes commands: the core's own notes index (build, related notes, search and duplicates,
// each first offered to the brain server where it can answer), and the note questions handed to
// the brain server, each with its fixed answer for when the server is down or the call fails.

#include <cstdint>
#include <optional>
#include <string>

#include "core/json.h"
#include "core/result.h"

namespace norva::index {

// The brain server's search when it answers with a `results` array, else the local one.
Json search_notes_routed(const std::string& root, const std::string& q, std::uint64_t limit);
Result<Json> find_duplicates(const std::string& root);
// The local finder alone: notes of the root's index grouped by lowercased title.
Result<Json> local_duplicates(const std::string& root);

}  // namespace norva::index

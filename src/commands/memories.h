#pragma once

// The memory commands of the interface: listing, statistics, the graph, the memory-aid counts,
// remembering, merging duplicates and forgetting. Every memory lives in the brain server; these
// commands forward one operation each (two for `memory_stats`), check what comes back where the
// screens rely on a key, and answer a fixed reply the screens can show when the server cannot.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"
#include "core/result.h"

namespace commands {

using norva::Json;

inline constexpr std::string_view kMergeNotReady =
    "Norva's memory engine is still starting up. Give it a few seconds, then try again.";
inline constexpr std::string_view kDuplicatesNotReady =
    "Norva's memory engine is still starting up. Give it a few seconds after launch, then try "
    "again.";

// The `memories_list` body of a listing: the query as typed, "active" for a missing or empty
// status, the limit clamped to 1..=2000, and the source path only when one is given.
Json memories_list_body(const std::optional<std::string>& q,
                        const std::optional<std::string>& status, std::optional<std::int64_t> limit,
                        const std::optional<std::string>& source_path);

// A query that holds more than white space may be answered by meaning, and may take longer.
bool is_semantic_query(const std::string& q);

// The server's memories (each with a `text`), whether it searched by meaning as it says (else as
// the query suggests), and its `total` of matches when it gives a whole count.
Json list_memories(const std::optional<std::string>& q, const std::optional<std::string>& status,
                   std::optional<std::int64_t> limit,
                   const std::optional<std::string>& source_path);
Json memory_stats();
Json remember(const std::vector<Json>& items);
Json forget(const std::vector<std::int64_t>& ids);

}  // namespace commands

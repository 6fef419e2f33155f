#pragma once

// The memory locations as the settings screen changes them: which folders the brain reads, which
// folder holds what it makes, and the converted notes that older versions left beside their PDFs.
// The brain server keeps all of it; this command only picks the operation and forwards.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"

namespace commands {

using norva::Json;

inline constexpr std::string_view kUnknownScopeOp = "unknown memory-scope op";
inline constexpr std::string_view kEngineStarting =
    "Norva's engine is still starting. Try again in a moment.";

Json memory_scope(const std::string& op, const std::optional<std::vector<std::string>>& folders);

}  // namespace commands

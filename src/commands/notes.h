#pragma once

// The note questions handed to the brain server, each with its fixed answer for when the
// server is down or the call fails.

#include <cstdint>
#include <optional>
#include <string>

#include "core/json.h"
#include "core/result.h"

namespace norva::index {

Json search_semantic(const std::string& root, const std::string& q,
                     std::optional<std::uint64_t> limit);
Result<Json> find_duplicates(const std::string& root);
// The local finder alone: notes of the root's index grouped by lowercased title.
Result<Json> local_duplicates(const std::string& root);
Json ask_notes(const std::string& question, const std::optional<std::string>& root);
Json note_enhance(const std::string& text, const std::string& kind);
Json notes_scan_folders(std::optional<bool> force);
Json notes_scan_dismiss(const std::string& path);

}  // namespace norva::index

#pragma once

// Which local note sources a folder holds: Markdown outside and inside Obsidian vaults, and PDFs.

#include <string_view>

#include "core/json.h"

namespace commands {

// The counts of the folder at `path`, keys in byte order; the empty counts when it cannot be
// listed or is refused by the memory locations' rule.
norva::Json data_sources_scan(std::string_view path);

}  // namespace commands

#pragma once

// Moving an entry to the Trash by the freedesktop.org rules (the same Trash the desktop's file
// manager and GLib use), through the descriptor of the folder that holds it: the entry is renamed
// from that folder into the Trash, so a folder swapped for a link after the check cannot send
// another file there. Never a delete.

#include <filesystem>
#include <string_view>

#include "core/result.h"

namespace fsx {

// `folder_fd` holds `name`; `folder_path` is the folder's resolved path and `shown` the entry's
// path as the user named it (recorded as its original place in the home Trash).
norva::Result<void> trash_entry_at(int folder_fd, const std::filesystem::path& folder_path,
                                   std::string_view name, const std::filesystem::path& shown);

}  // namespace fsx

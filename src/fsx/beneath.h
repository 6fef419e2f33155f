#pragma once

// Reaching a checked path through descriptors. The check (fsx::check_path) works on names; every
// use after it goes through a folder descriptor opened once below the memory location that admitted
// the path, without following any link on the way. A folder swapped for a link between the check
// and the use then makes the call fail; it never leads the call outside.

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <string_view>

#include "core/fd.h"
#include "core/result.h"
#include "fsx/paths.h"

namespace fsx {

// Opens `relative` (no "..", not absolute) below the folder `dir_fd` without following any link,
// the last component included: openat2 with RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS, or component
// by component with O_NOFOLLOW where the kernel lacks openat2. An empty path opens the folder
// itself. Close-on-exec. The descriptor, or -errno.
int open_beneath(int dir_fd, const std::filesystem::path& relative, int flags);

// Opens an absolute path that holds no link (a resolved path) without following any link. The
// descriptor, or -errno.
int open_unlinked(const std::filesystem::path& absolute, int flags);

// A checked path held by the folder that contains it.
struct Anchored {
  norva::Fd folder;                   // opened for reading where allowed, else as a path
  std::string name;                   // the last component, inside `folder`
  std::filesystem::path folder_path;  // the folder's resolved path when it was opened
};

// Where the path leads: the folder of the resolved path and the resolved last component. For
// reading and writing a file's content (a note reached through a link is saved where it leads).
norva::Result<Anchored> anchor_target(const CheckedPath& checked);

// The entry itself: the resolved folder that holds the named path and the last component as
// named, so that a link there is renamed, moved or trashed as a link. The folder must lie in a
// memory location too.
norva::Result<Anchored> anchor_entry(const CheckedPath& checked);

// The checked path itself opened with `flags` (O_DIRECTORY for a folder to list or walk).
norva::Result<norva::Fd> open_checked(const CheckedPath& checked, int flags);

// Checks `path` (the memory locations' rule) and opens it: nothing when it is refused or cannot
// be opened.
norva::Fd open_checked_path(const std::filesystem::path& path, int flags);

}  // namespace fsx

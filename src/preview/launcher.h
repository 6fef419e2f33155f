#pragma once

// Starting other programs for previews: the desktop's opener, the file manager, thumbnailers.
// Always an argument vector through posix_spawn, never a shell.

#include <sys/stat.h>
#include <sys/types.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/result.h"

namespace preview {

// How a child is set apart: in a process group of its own (so it can be killed with whatever it
// starts), or in a session of its own (an application that outlives the request).
enum class Detach { own_group, own_session };

// Starts argv[0] (looked up in PATH) with the standard streams on /dev/null and the default
// signal dispositions. The child's id, or the platform's text.
norva::Result<pid_t> spawn(const std::vector<std::string>& argv, Detach detach);

// Starts argv in a session of its own and does not wait; a watcher thread reaps it.
norva::Result<void> spawn_detached(const std::vector<std::string>& argv);

// Opens an existing path with its default application: `gio open`, else `xdg-open`.
norva::Result<void> open_default(const std::filesystem::path& path);

// Shows the path selected in the file manager (org.freedesktop.FileManager1.ShowItems on the
// session bus); without one, opens its parent folder.
norva::Result<void> reveal(const std::filesystem::path& path);

// True for what opening would run rather than show: a file with an execute bit, a launcher
// (.desktop) or any type the desktop treats as executable.
bool runs_when_opened(const std::filesystem::path& path, const struct stat& st);

}  // namespace preview

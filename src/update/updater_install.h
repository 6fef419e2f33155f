#pragma once

// Installing a verified update on Linux: the package is a .tar.gz of the whole install tree
// (bin/norva and what lies beside it). It is unpacked into a staging folder beside the install
// folder and swapped in with one rename, so that a stop at any moment leaves a whole tree.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string_view>

#include "core/result.h"

namespace update::update_install {

namespace fs = std::filesystem;

// The install tree that holds this executable ("<root>/bin/norva" gives <root>).
norva::Result<fs::path> install_root_of(const fs::path& executable);

// Whether this user may replace the tree: a tree that a package manager owns, or one that the
// user cannot write, is left alone, with the text that says why. `dpkg_info` is where dpkg keeps
// its file lists.
norva::Result<void> check_replaceable(const fs::path& root, const fs::path& executable,
                                      const fs::path& dpkg_info = "/var/lib/dpkg/info");

// Unpacks a .tar.gz into `into`, an empty folder. Refuses (and leaves `into` half-filled for the
// caller to remove) absolute names, ".." components, links that lead out of `into`, hard links to
// anything but an earlier file, device files, and packages that unpack to more than `max_bytes`.
norva::Result<void> unpack(const fs::path& archive, const fs::path& into,
                           std::uint64_t max_bytes = std::uint64_t(4) << 30);

// The bytes of the regular files of a tree, links not followed.
std::uint64_t tree_bytes(const fs::path& root);

// How large a package replacing a tree of `current_tree_bytes` may unpack: twice the tree and
// 256 MiB more, never past 4 GiB.
std::uint64_t unpack_bound(std::uint64_t current_tree_bytes);

// Reads the package's headers only: refuses it when it says it holds more than `max_bytes`, or
// more than the free space of `folder` (less a spare 64 MiB) can take.
norva::Result<void> check_room(const fs::path& archive, const fs::path& folder,
                               std::uint64_t max_bytes);

// The folders beside the install folder that an install uses.
fs::path staging_folder(const fs::path& root);
fs::path old_folder(const fs::path& root);

enum class Swap {
  exchange,     // one atomic exchange of the two folders (falls back when unsupported)
  two_renames,  // the old tree aside, then the new one in; `recover` mends a stop between
};

// Called after each step that leaves the disk in a new state ("unpacked", "swapped",
// "moved aside", "moved in", "cleaned"); lets tests stop the process there.
using StepHook = std::function<void(std::string_view step)>;

// Unpacks, checks that the new tree has its executable, swaps it in and removes the old tree.
// On a failure before the swap nothing in the install folder has changed.
norva::Result<void> install(const fs::path& archive, const fs::path& root,
                            const StepHook& after_step = {}, Swap swap = Swap::exchange);

// Puts the tree back whole after an install that stopped part-way, and removes what it left.
void recover(const fs::path& root);

}  // namespace update::update_install

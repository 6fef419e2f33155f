#pragma once

// The memory locations (home, confirmed scope folders, memory store) and the one rule by which
// a path from the interface may be touched.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"
#include "core/result.h"

namespace fsx {

namespace fs = std::filesystem;

inline constexpr std::string_view kPathRequired = "path required";
inline constexpr std::string_view kOutsideLocations =
    "Path is outside your home folder and your memory locations.";

// Where `memory-scope.json`, `memory-store.json` and the default `memory-files` are looked up:
// NORVA_HOME verbatim when set (even empty or relative), else `.norva` in the home folder.
// Every other file of the data folder stays in `norva::data_dir()`.
fs::path locations_dir();

// The parsed JSON of a file of the data folder, read by the store rule: nothing when it is
// missing, a link, not a regular file, over 64 MiB, not UTF-8, or not one JSON value (a byte-order
// mark counts as not JSON).
std::optional<norva::Json> read_json(const fs::path& file);

// Confirmed scope folders, normalised, in file order.
std::vector<fs::path> scope_folders();
// The memory store folder (not created).
fs::path store_dir();
// Memory locations outside the home folder: scope folders, then the store folder.
std::vector<fs::path> extra_roots();

// Lexical normalisation: "." dropped, ".." removes one collected component, separators folded.
fs::path normalize(const fs::path& path);
// True when `path` is `root` or lies inside it, comparing whole components.
bool path_within(const fs::path& path, const fs::path& root);
// Equal as bytes or component by component.
bool same_path(const fs::path& a, const fs::path& b);

// The path with symbolic links resolved for the part of it that exists; nothing when a part
// that exists cannot be resolved (a dangling link, a link loop).
std::optional<fs::path> resolve_existing(const fs::path& absolute_normalised);

// The normalised path when it lies in the home folder or a memory location, checked on the
// resolved path (so a link inside home that leads out is refused); "path required" or the
// outside-locations text otherwise. A path holding a NUL byte is refused.
norva::Result<fs::path> safe_path(std::string_view text);

// Both the normalised path and the resolved one that the check admitted, with the resolved
// memory location that holds it. Files are reached through descriptors opened below `root`
// (fsx/beneath.h), never by name again.
struct CheckedPath {
  fs::path normal;
  fs::path resolved;
  fs::path root;
};

// The resolved memory location (home folder, scope folder, memory store) that holds a resolved
// path, the home folder first; nothing when none does.
std::optional<fs::path> admitting_root(const fs::path& resolved);
norva::Result<CheckedPath> check_path(std::string_view text);

// The path as text for a reply.
std::string path_text(const fs::path& path);

}  // namespace fsx

#pragma once

// The rules every descent into the user's folders follows, and the walkers built on them.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "core/folder_entries.h"
#include "core/json.h"
#include "ignore/ignore.h"

namespace fsx {

namespace fs = std::filesystem;

// Deepest folder level that is still listed below a walk's start (its depth is 0).
inline constexpr unsigned kMaxWalkDepth = 15;

// The folder-skip test with the home folder looked up once; walkers hold one per walk.
class SkipRules {
 public:
  SkipRules();
  bool should_skip(const fs::path& path, std::string_view name) const;

 private:
  fs::path claude_;
  fs::path codex_;
};

bool should_skip_dir(const fs::path& path, std::string_view name);
bool is_markdown(std::string_view name);
bool is_pdf(std::string_view name);

// Opens a folder for listing. The start of a walk is checked (the memory locations' rule, on the
// resolved path) and opened below the location that admitted it without following a link; -1
// when it is refused. A subfolder is opened relative to its parent without following a link, so
// a folder swapped for a link after it was listed is not entered.
int open_folder(const fs::path& path);
int open_subfolder(int parent_fd, const char* name);
// The same for a folder `relative` below an open start folder, no link followed on the way.
int open_subfolder_beneath(int start_fd, const fs::path& relative);

// Lists an open folder (the descriptor is consumed): `visit(name, kind)` per entry in the
// order the system gives them, links reported as `other`; stops when `visit` returns false.
template <typename Visit>
void each_entry(int fd, Visit&& visit);

std::uint64_t walk_count(const fs::path& folder, unsigned depth, const ignore::RawStore& store);
// The same on a folder already opened (the descriptor is consumed), for callers that open
// subfolders without following links.
std::uint64_t walk_count_open(int fd, const fs::path& folder, unsigned depth,
                              const ignore::RawStore& store);
std::uint64_t count_markdown(const fs::path& folder);

struct VaultCount {
  std::string name;
  std::uint64_t note_count = 0;
};

struct DataSourcesOut {
  std::uint64_t markdown_loose = 0;
  std::uint64_t markdown_in_vaults = 0;
  std::uint64_t pdf = 0;
  bool obsidian_found = false;
  std::uint64_t vault_count = 0;
  std::vector<VaultCount> vaults;

  norva::Record to_record() const;
};

// `vault` is the index into `out.vaults` when `in_vault` holds.
void walk_data_sources(const fs::path& folder, unsigned depth, const ignore::RawStore& store,
                       bool in_vault, std::size_t vault, DataSourcesOut& out);

}  // namespace fsx

#include "fsx/walk_inl.h"

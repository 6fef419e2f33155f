#pragma once

// The in-memory notes index: one root's notes with titles, tags, links and backlinks, kept in a
// process-wide cache for 20 seconds.
//
// The namespace is `norva::index`: a global namespace named `index` collides with the C
// library's `index()` from <strings.h>. Callers outside `norva` write `norva::index::...`.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/json.h"
#include "core/result.h"
#include "ignore/ignore.h"

namespace norva::index {

namespace fs = std::filesystem;

inline constexpr std::size_t kMaxNotes = 5000;
inline constexpr std::uint64_t kMaxReadBytes = 1'572'864;
inline constexpr std::chrono::milliseconds kFreshFor{20'000};

struct WireFile {
  std::string path;
  std::string base;
  std::string name;
  std::string title;
  std::string dir;
  std::string rel;
  std::vector<std::string> tags;
  std::uint64_t size = 0;
  double mtime = 0;

  Record to_record() const;
};

struct FullFile : WireFile {
  std::vector<std::string> links;  // distinct wiki-link targets
  std::string body;                // whole text, code blocks and spans blanked to one space
};

struct TagCount {
  std::string tag;
  std::uint64_t count = 0;
};

struct Backlink {
  std::string path;
  std::string title;
  std::string base;
};

struct IndexData {
  std::vector<FullFile> files;  // in path order
  std::string root;
  std::vector<TagCount> tags;
  std::unordered_map<std::string, std::vector<Backlink>> backlinks;  // by target path
  std::uint64_t count = 0;
  bool capped = false;
};

// Per-note word tables for the local search, made on the first search of an entry.
struct SearchTables;

struct Cache {
  std::string key;
  std::shared_ptr<const IndexData> data;
  std::chrono::steady_clock::time_point built;
  mutable std::shared_ptr<const SearchTables> search;
};

struct IndexOut {
  std::shared_ptr<const IndexData> data;
  Record to_record() const;
  // The same text as the record's compact JSON, written directly: a vault's reply holds
  // thousands of notes and backlinks, and it is written on the calling (UI) thread.
  std::string json_text() const;
};

// What the note's text gives, before the file's own names are known.
struct ParsedNote {
  std::optional<std::string> title;  // front-matter title or first heading; none: use the base
  std::vector<std::string> tags;
  std::vector<std::string> links;
  std::string body;
};
ParsedNote parse_note(std::string_view text);

// Front matter only: title (possibly empty) and tags in order, repeats kept.
struct FrontMatter {
  std::optional<std::string> title;
  std::vector<std::string> tags;
};
FrontMatter parse_front_matter(std::string_view text);

// The link-resolution key: full lowercase, one Markdown extension removed.
std::string norm_key(std::string_view text);

// Path order: component by component, each by its bytes.
bool path_less(std::string_view a, std::string_view b);

// The recursive collection walk: Markdown files below `folder`, at most kMaxNotes in `paths`.
void collect(const fs::path& folder, unsigned depth, std::vector<fs::path>& paths,
             const ignore::RawStore& rules);

// Builds one root's index from disk (the root already normalised).
IndexData build(const std::string& root);

Result<std::string> ensure_cache(std::string_view root, bool force);
Result<IndexOut> build_index(std::string_view root, bool force);
void clear_cache();

// Checks the root, freshens its entry and runs `use` on it in the same hold of the cache's
// lock, so that no emptying of the cache falls between; answers the key or the root's error.
Result<std::string> with_entry(std::string_view root, bool force,
                               const std::function<void(const Cache&)>& use);

// How many builds ran since the process started (tests watch the cache with it).
std::uint64_t builds_done();

}  // namespace norva::index

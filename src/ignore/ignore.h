#pragma once

// The user's ignore rules (`ignore.json`) and the folder heuristics that every walker consults.

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"

namespace ignore {

struct RawStore {
  std::vector<std::string> folders;
  std::vector<std::string> files;
  std::vector<std::string> globs;
  std::vector<std::string> ai_suggested;  // `aiSuggested`: shown, never consulted
};

// `ignore.json` in `.norva` of the home folder (never under NORVA_HOME).
std::filesystem::path store_file();

RawStore load();
// Writes the whole store atomically; failures are silent.
void save(const RawStore& store);

// A path's text as stored: invalid UTF-8 replaced, nothing else changed.
std::string normalize(const std::filesystem::path& path);

norva::Json to_json(const RawStore& store);
norva::Json get_ignore();
norva::Json add_ignore(const std::filesystem::path& path, std::string_view kind, bool ai);
norva::Json remove_ignore(const std::filesystem::path& path);

// Drops the folder-heuristics cache.
void invalidate();

// `parent_fd`, when given, is the open folder that holds `path`: the heuristics then look into the
// folder through it without following a link, never by its name.
bool should_ignore(const RawStore& store, const std::filesystem::path& path, bool heuristics,
                   int parent_fd = -1);

// The built-in folder heuristics alone (tool folders, version suffixes, code projects,
// boilerplate-only folders), uncached.
bool heuristic_ignored(const std::filesystem::path& folder, int parent_fd = -1);

// Byte-wise wildcard match: '*' any run, '?' one byte, ASCII letters without case.
bool wildcard(std::string_view pattern, std::string_view name);

}  // namespace ignore

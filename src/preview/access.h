#pragma once

// Which files previews may touch: grants made when the interface states a file a bot named,
// the denial rules that keep hidden, key, password and environment files out whatever else is
// said, and the one test every preview command and protocol request applies first.

#include <sys/stat.h>

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace preview {

inline constexpr std::size_t kMaxGrants = 4000;

// The canonical path of the file when previews may touch it; nothing otherwise. Never fails.
std::optional<std::filesystem::path> allowed(std::string_view path);

// True when the denial rules refuse `path`, judged below the folder `base`.
bool denied_under(const std::filesystem::path& path, const std::filesystem::path& base);

// Records a grant, with where the path leads now; the oldest grant is dropped beyond kMaxGrants.
void grant(const std::filesystem::path& path, bool is_dir);

// True when a file grant equals `path` or a folder grant contains it. Compared as passed.
bool granted(const std::filesystem::path& path);

// The same on a resolved path, against where each grant led when it was made.
bool granted_where_it_leads(const std::filesystem::path& resolved);

// Forgets every grant (tests start from the state of a new process).
void clear_grants_for_test();

// $XDG_CACHE_HOME (else ~/.cache; else the temporary folder) / <app id> / previews.
std::filesystem::path cache_dir();

// The product folder `Norva` in the home folder: its files may always be previewed.
std::filesystem::path norva_dir();

// The lower-cased extension of the path's file name, without the dot; empty when none.
std::string ext(const std::filesystem::path& path);

// Modification time in whole milliseconds since the epoch; 0 before it.
double mtime_ms(const struct stat& st);

// Percent escapes decoded ("+" stays), then read as UTF-8 with invalid bytes replaced.
std::string percent_decode(std::string_view text);

}  // namespace preview

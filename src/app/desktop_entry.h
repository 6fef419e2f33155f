#pragma once

// The desktop entry and icon that the application installs for the user at start, so that
// norva: and norvaai: links opened anywhere reach it and the desktop can show its icon.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace app {

// One argument of an entry's Exec line, in the form the desktop-entry format asks for: as it is
// when it holds no reserved character, else in double quotes with ", `, $ and \ escaped; then
// the escapes of any string value (\\, \n, \t, \r), and %% for a percent sign. Nothing for
// text an entry cannot hold (not UTF-8, or another control character).
std::optional<std::string> exec_argument(std::string_view text);

// `entry_template` with the program of its "Exec=norva " line replaced by `executable`; nothing
// when the path cannot be written into an entry.
std::optional<std::string> desktop_entry_text(std::string_view entry_template,
                                              const std::filesystem::path& executable);

// Where the icon goes under a data folder (the user's, or an install prefix's share/).
std::filesystem::path icon_path(const std::filesystem::path& data_dir);

// Puts `bytes` at `path` unless it already holds them: written to a temporary file beside it,
// synced and renamed over, missing folders made. Answers whether the file now holds them.
bool install_file(const std::filesystem::path& path, std::string_view bytes);

}  // namespace app

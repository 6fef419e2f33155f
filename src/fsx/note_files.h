#pragma once

// What the file browser and the notes index agree on about a note's file: its name without the
// Markdown ending, and its modification time as the interface reads it.

#include <ctime>
#include <string>
#include <string_view>

namespace fsx {

// Modification time in milliseconds with its fraction; 0 before the epoch.
double mtime_ms(const struct timespec& time);
// The file name without a ".md", ".markdown" or ".mdx" ending (any case).
std::string strip_md_ext(std::string_view name);

}  // namespace fsx

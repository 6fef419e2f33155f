#pragma once

// Small text helpers for the lines the brain server writes: UTF-8 checks and white space as
// Unicode defines it (the ready line is trimmed and split on any of it, not only ASCII blanks).

#include <string>
#include <string_view>
#include <vector>

namespace tovak {

bool valid_utf8(std::string_view text);

// The text with each invalid UTF-8 sequence replaced by U+FFFD.
std::string replace_invalid_utf8(std::string_view text);

// `text` without leading and trailing white space. Expects valid UTF-8.
std::string_view trim_space(std::string_view text);

// The runs of `text` between white space. Expects valid UTF-8.
std::vector<std::string_view> split_space(std::string_view text);

}  // namespace tovak

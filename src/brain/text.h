#pragma once

// Unicode text helpers for the stores: trimming, lower case and counting by scalar values,
// independent of the process locale.

#include <cstddef>
#include <string>
#include <string_view>

namespace brain {

// Unicode White_Space.
bool is_white_space(char32_t c);

// `text` without Unicode White_Space at either end.
std::string trim_white_space(std::string_view text);

// Full Unicode lower case (U+0130 becomes "i̇", a final capital sigma becomes "ς"), the same in
// every locale.
std::string to_lower(std::string_view text);

// The first `count` Unicode scalar values of `text`.
std::string first_chars(std::string_view text, std::size_t count);

// Decodes the character at `pos`, advancing `pos`; a byte that starts no valid sequence decodes
// as itself (U+0080..U+00FF range) and advances by one.
char32_t next_char(std::string_view text, std::size_t& pos);

}  // namespace brain

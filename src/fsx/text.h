#pragma once

// Text helpers shared by the walkers, the listing and the notes index: paths become text with
// invalid UTF-8 replaced, and "lowercase", "whitespace" and "alphanumeric" mean the Unicode
// notions, not the ASCII ones.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace fsx {

// True when the bytes are well-formed UTF-8 (no surrogates, no overlong forms).
bool is_valid_utf8(std::string_view bytes);

// The bytes as UTF-8 text, each ill-formed sequence replaced by U+FFFD (maximal subparts).
std::string lossy_utf8(std::string_view bytes);

// Decodes the character at `pos` of valid UTF-8 text and moves `pos` past it.
char32_t next_char(std::string_view text, std::size_t& pos);

// Appends the UTF-8 form of a character.
void append_utf8(std::string& out, char32_t c);

// The Unicode White_Space property.
bool is_white_space(char32_t c);

// Alphabetic or Numeric (Nd, Nl, No): the characters that make up a search word.
bool is_alphanumeric(char32_t c);

// Full Unicode lowercase mapping of valid UTF-8 text (final sigma included, no locale).
std::string lowercase(std::string_view text);

// Trims White_Space characters from both ends of valid UTF-8 text.
std::string_view trim_ws(std::string_view text);
std::string_view trim_ws_start(std::string_view text);

// File-name tests: ASCII lowering, and a suffix test on the fully lowercased name.
std::string ascii_lower(std::string_view text);
bool ends_with_ci(std::string_view text, std::string_view suffix_lower);

// The platform's text for an I/O error number.
std::string io_error_text(int err);

}  // namespace fsx

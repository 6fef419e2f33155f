#pragma once

// The one set of text rules of the core: how bytes decode as UTF-8, what counts as white space, as
// a word character and as lower case. The walkers, the notes index and its search, the stores,
// the about-me detectors and the brain server's ready line all use these, so a word matches the
// same way everywhere.
//
// Every function accepts any bytes. An ill-formed sequence decodes as one U+FFFD for each maximal
// subpart (the rule of `lossy_utf8`); it is never white space, never a word character, and lower
// casing copies it unchanged.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace norva {

inline constexpr char32_t kReplacementChar = 0xFFFD;

// True when the bytes are well-formed UTF-8 (no surrogates, no overlong forms).
bool is_valid_utf8(std::string_view bytes);

// The bytes as UTF-8 text, each ill-formed sequence replaced by U+FFFD (maximal subparts).
std::string lossy_utf8(std::string_view bytes);

// Decodes the character at `pos` and moves `pos` past it; an ill-formed sequence answers U+FFFD
// and moves past its maximal subpart.
char32_t next_char(std::string_view text, std::size_t& pos);

// Appends the UTF-8 form of a character.
void append_utf8(std::string& out, char32_t c);

// The first `count` characters of `text`, as `next_char` counts them.
std::string_view first_chars(std::string_view text, std::size_t count);

// The Unicode White_Space property.
bool is_white_space(char32_t c);

// Alphabetic or Numeric (Nd, Nl, No): the characters that make up a search word.
bool is_alphanumeric(char32_t c);

// Full Unicode lowercase mapping, the same in every locale (U+0130 becomes "i̇", a capital sigma
// that ends a word becomes "ς").
std::string lowercase(std::string_view text);

// `text` without White_Space characters at either end, or at its start only.
std::string_view trim_ws(std::string_view text);
std::string_view trim_ws_start(std::string_view text);

// The runs of `text` between White_Space characters.
std::vector<std::string_view> split_ws(std::string_view text);

// File-name tests: ASCII lowering, and a suffix test on the fully lowercased name.
std::string ascii_lower(std::string_view text);
bool ends_with_ci(std::string_view text, std::string_view suffix_lower);

// The platform's text for an I/O error number.
std::string io_error_text(int err);

}  // namespace norva

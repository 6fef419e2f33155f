/*
 * Decodes UTF-8 one character at a time and builds trimming, lower-casing and prefix cutting on
 * that one decoder. Malformed bytes do not stop it: next_char consumes them singly, and its
 * callers copy or skip them by position, so they reach the output unchanged.
 */
#include "brain/text.h"

#include <glib.h>

#include "fsx/text.h"

namespace brain {

bool is_white_space(char32_t c) { return fsx::is_white_space(c); }

// `pos` must be less than the text's size, as the first byte is read unchecked. That byte's high
// bits give the expected length, with 0 for a byte that cannot start a character.
char32_t next_char(std::string_view text, std::size_t& pos) {
  auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  unsigned char b0 = byte(pos);
  std::size_t len = b0 < 0x80           ? 1
                    : (b0 >> 5) == 0x6  ? 2
                    : (b0 >> 4) == 0xE  ? 3
                    : (b0 >> 3) == 0x1E ? 4
                                        : 0;
  if (len == 1) {
    ++pos;
    return b0;
  }
  if (len != 0 && pos + len <= text.size()) {
    gunichar c = g_utf8_get_char_validated(text.data() + pos, static_cast<gssize>(len));
    // The validating call reports errors as values far above U+10FFFF, which the first test
    // rejects. The second requires the character's own encoding to fill exactly `len` bytes.
    if (c < 0x110000 && g_unichar_to_utf8(c, nullptr) == static_cast<gint>(len)) {
      pos += len;
      return c;
    }
  }
  ++pos;
  return b0;
}

// The first loop finds the start; the second moves `end` past each character that is not white
// space, so inner blanks stay. For "  a b  " begin is 2 and end is 5, giving "a b".
std::string trim_white_space(std::string_view text) {
  std::size_t begin = 0;
  while (begin < text.size()) {
    std::size_t at = begin;
    if (!is_white_space(next_char(text, at))) break;
    begin = at;
  }
  std::size_t end = begin;
  std::size_t pos = begin;
  while (pos < text.size()) {
    char32_t c = next_char(text, pos);
    if (!is_white_space(c)) end = pos;
  }
  return std::string(text.substr(begin, end - begin));
}

namespace {

bool is_cased(char32_t c) {
  return g_unichar_isupper(c) || g_unichar_islower(c) || g_unichar_istitle(c);
}

bool is_case_ignorable(char32_t c) {
  GUnicodeType type = g_unichar_type(c);
  return type == G_UNICODE_NON_SPACING_MARK || type == G_UNICODE_ENCLOSING_MARK ||
         type == G_UNICODE_FORMAT || type == G_UNICODE_MODIFIER_LETTER ||
         type == G_UNICODE_MODIFIER_SYMBOL || c == '\'' || c == 0x2019 || c == 0xB7 || c == ':' ||
         c == '.';
}

// A capital sigma after a cased letter is final when no cased letter follows it, skipping
// case-ignorable characters.
bool no_cased_letter_follows(std::string_view text, std::size_t after) {
  std::size_t pos = after;
  while (pos < text.size()) {
    char32_t c = next_char(text, pos);
    if (is_case_ignorable(c)) continue;
    return !is_cased(c);
  }
  return true;
}

}  // namespace

std::string to_lower(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t pos = 0;
  // Whether the last character that is not case-ignorable was cased: what a sigma needs before it.
  bool cased_before = false;
  while (pos < text.size()) {
    std::size_t start = pos;
    char32_t c = next_char(text, pos);
    // One byte consumed means ASCII or a stray byte, and the value tells which: a stray byte
    // decodes to 0x80 or more.
    if (c < 0x80 && pos - start == 1) {
      out += static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
    } else if (pos - start == 1) {
      out += text[start];  // a stray byte stays as it was
    } else if (c == 0x130) {
      // One character becomes two here, i and U+0307, which the one-to-one g_unichar_tolower
      // cannot return.
      out += "i\xCC\x87";
    } else if (c == 0x3A3) {
      bool final_sigma = cased_before && no_cased_letter_follows(text, pos);
      fsx::append_utf8(out, final_sigma ? 0x3C2 : 0x3C3);
    } else {
      fsx::append_utf8(out, g_unichar_tolower(c));
    }
    // Ignorable characters leave the flag alone, so a sigma still sees the letter before an
    // apostrophe. In ΟΔΟΣ the flag is true at the sigma and nothing follows, so it becomes ς; a
    // lone Σ becomes σ.
    if (!is_case_ignorable(c)) cased_before = is_cased(c);
  }
  return out;
}

std::string first_chars(std::string_view text, std::size_t count) {
  std::size_t pos = 0;
  // Stops early when the text is shorter than `count`; `pos` stays on a character boundary, so no
  // valid sequence is cut.
  for (std::size_t n = 0; n < count && pos < text.size(); ++n) next_char(text, pos);
  return std::string(text.substr(0, pos));
}

}  // namespace brain

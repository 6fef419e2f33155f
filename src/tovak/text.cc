#include "tovak/text.h"

#include <cstdint>

#include "fsx/text.h"

namespace tovak {

namespace {

// Decodes one UTF-8 sequence at the start of `text`. Answers its length, or 0 when the sequence is
// invalid; `valid_prefix` then holds how many bytes began a sequence that went wrong (at least 1),
// which is the run that one replacement character stands for.
std::size_t decode(std::string_view text, char32_t& out, std::size_t& valid_prefix) {
  auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(text[i]); };
  std::uint8_t b0 = byte(0);
  valid_prefix = 1;
  if (b0 < 0x80) {
    out = b0;
    return 1;
  }
  std::size_t length;
  char32_t value;
  std::uint8_t lo = 0x80, hi = 0xBF;  // allowed range of the second byte
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    length = 2;
    value = b0 & 0x1F;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    length = 3;
    value = b0 & 0x0F;
    if (b0 == 0xE0) lo = 0xA0;  // no overlong forms
    if (b0 == 0xED) hi = 0x9F;  // no surrogates
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    length = 4;
    value = b0 & 0x07;
    if (b0 == 0xF0) lo = 0x90;
    if (b0 == 0xF4) hi = 0x8F;  // nothing past U+10FFFF
  } else {
    return 0;
  }
  for (std::size_t i = 1; i < length; ++i) {
    if (i >= text.size()) return 0;
    std::uint8_t b = byte(i);
    std::uint8_t low = i == 1 ? lo : 0x80;
    std::uint8_t high = i == 1 ? hi : 0xBF;
    if (b < low || b > high) return 0;
    value = (value << 6) | (b & 0x3F);
    valid_prefix = i + 1;
  }
  out = value;
  return length;
}

}  // namespace

bool valid_utf8(std::string_view text) { return fsx::is_valid_utf8(text); }

std::string replace_invalid_utf8(std::string_view text) { return fsx::lossy_utf8(text); }

std::string_view trim_space(std::string_view text) {
  // Leading: step forward over whole characters.
  std::size_t start = 0;
  while (start < text.size()) {
    char32_t c;
    std::size_t prefix;
    std::size_t n = decode(text.substr(start), c, prefix);
    if (n == 0 || !fsx::is_white_space(c)) break;
    start += n;
  }
  // Trailing: find the last character that is not space by walking forward once.
  std::size_t end = start;
  std::size_t i = start;
  while (i < text.size()) {
    char32_t c = 0;
    std::size_t prefix;
    std::size_t n = decode(text.substr(i), c, prefix);
    bool space = n != 0 && fsx::is_white_space(c);
    if (n == 0) n = prefix;
    if (!space) end = i + n;
    i += n;
  }
  return text.substr(start, end - start);
}

std::vector<std::string_view> split_space(std::string_view text) {
  std::vector<std::string_view> words;
  std::size_t i = 0;
  std::size_t word_start = std::string_view::npos;
  while (i < text.size()) {
    char32_t c = 0;
    std::size_t prefix;
    std::size_t n = decode(text.substr(i), c, prefix);
    bool space = n != 0 && fsx::is_white_space(c);
    if (n == 0) n = prefix;
    if (space) {
      if (word_start != std::string_view::npos)
        words.push_back(text.substr(word_start, i - word_start));
      word_start = std::string_view::npos;
    } else if (word_start == std::string_view::npos) {
      word_start = i;
    }
    i += n;
  }
  if (word_start != std::string_view::npos) words.push_back(text.substr(word_start));
  return words;
}

}  // namespace tovak

/*
 * Decodes bytes as UTF-8 and builds the text rules on top of that. One strict decoder serves
 * validation, replacement and the character walk, and prefix cutting, trimming and splitting step
 * through that walk, so they agree on where a character ends. The views these return point into
 * the caller's bytes, which must outlive them. Word-character tests beyond ASCII and full
 * lowercasing go to ICU, the latter through a case map kept for each thread.
 */
#include "core/text.h"

#include <unicode/ucasemap.h>
#include <unicode/uchar.h>

#include <cstring>
#include <memory>
#include <vector>

namespace norva {

namespace {

// Decodes the sequence starting at s[i]. Answers its length with the character in `c`, or 0 when
// it is ill-formed; `bad` then holds how many bytes its maximal subpart covers (at least 1).
std::size_t decode(const unsigned char* s, std::size_t n, std::size_t i, char32_t& c,
                   std::size_t& bad) {
  unsigned char b0 = s[i];
  bad = 1;
  if (b0 < 0x80) {
    c = b0;
    return 1;
  }
  std::size_t need;
  char32_t value;
  unsigned char lo = 0x80, hi = 0xBF;  // the allowed range of the second byte
  // C0 and C1 are left out because they could only start overlong forms of characters below 0x80.
  // A stray continuation byte fits no branch either and is a one-byte error.
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    need = 1;
    value = b0 & 0x1F;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    need = 2;
    value = b0 & 0x0F;
    if (b0 == 0xE0) lo = 0xA0;  // no overlong forms
    if (b0 == 0xED) hi = 0x9F;  // no surrogates
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    need = 3;
    value = b0 & 0x07;
    // Below 0x90 the result would be under U+10000, which three bytes already cover.
    if (b0 == 0xF0) lo = 0x90;
    if (b0 == 0xF4) hi = 0x8F;  // nothing past U+10FFFF
  } else {
    return 0;
  }
  for (std::size_t k = 1; k <= need; ++k) {
    // Input that ends early counts as ill-formed, and `bad` then covers the bytes accepted so far.
    if (i + k >= n) return 0;
    unsigned char b = s[i + k];
    unsigned char l = k == 1 ? lo : 0x80, h = k == 1 ? hi : 0xBF;
    if (b < l || b > h) return 0;
    // Six payload bits join per byte: E2 82 AC goes from 0x2 to 0x82 to 0x20AC.
    value = (value << 6) | (b & 0x3F);
    // Counts the valid prefix. In E2 82 'x' the second byte passes and the third fails, so `bad`
    // is 2 and the 'x' is decoded afresh.
    bad = k + 1;
  }
  c = value;
  return need + 1;
}

const unsigned char* bytes_of(std::string_view text) {
  return reinterpret_cast<const unsigned char*>(text.data());
}

}  // namespace

bool is_valid_utf8(std::string_view bytes) {
  const auto* s = bytes_of(bytes);
  std::size_t n = bytes.size(), i = 0;
  while (i < n) {
    // Eight ASCII bytes at a time: most notes are mostly ASCII.
    while (i + 8 <= n) {
      std::uint64_t word;
      // Copying avoids an unaligned read. The mask then tests the top bit of each byte, so byte
      // order does not matter.
      std::memcpy(&word, s + i, 8);
      if (word & 0x8080808080808080ULL) break;
      i += 8;
    }
    // The block loop can end exactly at n, where s[i] would be out of range.
    if (i >= n) break;
    // Handles ASCII before a longer character within a block, and the last bytes too few to fill
    // one.
    if (s[i] < 0x80) {
      ++i;
      continue;
    }
    char32_t c;
    std::size_t bad;
    std::size_t len = decode(s, n, i, c, bad);
    if (len == 0) return false;
    i += len;
  }
  return true;
}

std::string lossy_utf8(std::string_view bytes) {
  if (is_valid_utf8(bytes)) return std::string(bytes);
  const auto* s = bytes_of(bytes);
  std::size_t n = bytes.size(), i = 0;
  std::string out;
  // Only a starting guess: replacing a single bad byte adds two, so the string may still grow.
  out.reserve(n + 8);
  while (i < n) {
    char32_t c;
    std::size_t bad;
    std::size_t len = decode(s, n, i, c, bad);
    if (len == 0) {
      out += "\xEF\xBF\xBD";
      // `bad` is at least 1, so the walk cannot stall.
      i += bad;
    } else {
      out.append(bytes.data() + i, len);
      i += len;
    }
  }
  return out;
}

char32_t next_char(std::string_view text, std::size_t& pos) {
  // The caller must keep pos below text.size(); it is not checked here.
  auto b0 = static_cast<unsigned char>(text[pos]);
  if (b0 < 0x80) {
    ++pos;
    return b0;
  }
  char32_t c;
  std::size_t bad;
  std::size_t len = decode(bytes_of(text), text.size(), pos, c, bad);
  if (len == 0) {
    pos += bad;
    return kReplacementChar;
  }
  pos += len;
  return c;
}

// Expects a character such as `next_char` yields, since the range is not checked. U+00E9 becomes
// 0xC0|3 and 0x80|0x29, that is C3 A9.
void append_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

bool is_white_space(char32_t c) {
  switch (c) {
    case 0x09:
    case 0x0A:
    case 0x0B:
    case 0x0C:
    case 0x0D:
    case 0x20:
    case 0x85:
    case 0xA0:
    case 0x1680:
    case 0x2028:
    case 0x2029:
    case 0x202F:
    case 0x205F:
    case 0x3000:
      return true;
    default:
      // The range stops before U+200B, the zero width space, which lacks the property.
      return c >= 0x2000 && c <= 0x200A;
  }
}

bool is_alphanumeric(char32_t c) {
  if (c < 0x80) {
    // Setting bit 0x20 folds capitals onto small letters. The neighbours stay outside: '@' becomes
    // 0x60, '[' becomes 0x7B.
    return (c >= '0' && c <= '9') || ((c | 0x20) >= 'a' && (c | 0x20) <= 'z');
  }
  if (u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_ALPHABETIC)) return true;
  // Alphabetic leaves out digits and signs such as ½, so the three number categories are tested
  // separately.
  auto type = u_charType(static_cast<UChar32>(c));
  return type == U_DECIMAL_DIGIT_NUMBER || type == U_LETTER_NUMBER || type == U_OTHER_NUMBER;
}

std::string lowercase(std::string_view text) {
  std::string out(text);
  bool ascii = true;
  // Pure ASCII is lowered in place without ICU. At the first other byte this partial work is
  // dropped and ICU starts again from `text`.
  for (char& ch : out) {
    auto c = static_cast<unsigned char>(ch);
    if (c >= 0x80) {
      ascii = false;
      break;
    }
    if (c >= 'A' && c <= 'Z') ch = static_cast<char>(c + 32);
  }
  if (ascii) return out;
  struct Closer {
    void operator()(UCaseMap* map) const { ucasemap_close(map); }
  };
  // Opened on a thread's first non-ASCII call, then reused until the thread ends.
  thread_local std::unique_ptr<UCaseMap, Closer> map = [] {
    UErrorCode err = U_ZERO_ERROR;
    return std::unique_ptr<UCaseMap, Closer>(ucasemap_open("", 0, &err));
  }();
  // ICU takes int32_t lengths. At this limit the buffer below is about 1.61 billion bytes, which
  // still fits. Past it, or without a map, the text comes back unchanged.
  if (!map || text.size() > 0x3FFFFFFF) return std::string(text);
  // Lowercasing can lengthen text: U+0130 grows from two bytes to three.
  out.assign(text.size() + text.size() / 2 + 16, '\0');
  UErrorCode err = U_ZERO_ERROR;
  int32_t len = ucasemap_utf8ToLower(map.get(), out.data(), static_cast<int32_t>(out.size()),
                                     text.data(), static_cast<int32_t>(text.size()), &err);
  // On overflow ICU answers the length it needs, so the second pass fits. The error must be
  // cleared first, because ICU calls do nothing when handed a failure.
  if (err == U_BUFFER_OVERFLOW_ERROR) {
    out.assign(static_cast<std::size_t>(len), '\0');
    err = U_ZERO_ERROR;
    len = ucasemap_utf8ToLower(map.get(), out.data(), static_cast<int32_t>(out.size()), text.data(),
                               static_cast<int32_t>(text.size()), &err);
  }
  if (U_FAILURE(err)) return std::string(text);
  // Cuts off the unused padding.
  out.resize(static_cast<std::size_t>(len));
  return out;
}

// Cuts only between characters; a count beyond the end gives the whole text.
std::string_view first_chars(std::string_view text, std::size_t count) {
  std::size_t pos = 0;
  for (std::size_t n = 0; n < count && pos < text.size(); ++n) next_char(text, pos);
  return text.substr(0, pos);
}

std::string_view trim_ws_start(std::string_view text) {
  std::size_t pos = 0;
  while (pos < text.size()) {
    // Steps with a copy, so `pos` stays on the first character that is not white space.
    std::size_t at = pos;
    if (!is_white_space(next_char(text, at))) break;
    pos = at;
  }
  return text.substr(pos);
}

namespace {

// Where the white space that ends text[0, end) begins, found walking back over whole characters.
// Every White_Space character is a well-formed sequence whose first byte no ill-formed subpart can
// hold, so a sequence decoded backwards here is the one a forward walk decodes.
std::size_t trailing_ws_start(std::string_view text, std::size_t end) {
  while (end > 0) {
    // Backs up over at most three continuation bytes to a possible first byte.
    std::size_t start = end - 1;
    while (start > 0 && end - start < 4 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80)
      --start;
    char32_t c;
    std::size_t bad;
    std::size_t len = decode(bytes_of(text), end, start, c, bad);
    // The decoded length must fill the whole span. In C2 85 85 the decoder takes two bytes of
    // three, so the last 85 is content and trimming stops. `c` is read only after a successful
    // decode.
    if (len != end - start || !is_white_space(c)) break;
    end = start;
  }
  return end;
}

}  // namespace

std::string_view trim_ws(std::string_view text) {
  // With the start trimmed first, text of white space alone is already empty here.
  text = trim_ws_start(text);
  return text.substr(0, trailing_ws_start(text, text.size()));
}

std::vector<std::string_view> split_ws(std::string_view text) {
  std::vector<std::string_view> words;
  std::size_t pos = 0;
  // npos means that no word is open, so a run of spaces closes a word once and yields no empty
  // entries.
  std::size_t word_start = std::string_view::npos;
  while (pos < text.size()) {
    std::size_t at = pos;
    bool space = is_white_space(next_char(text, pos));
    if (space && word_start != std::string_view::npos) {
      words.push_back(text.substr(word_start, at - word_start));
      word_start = std::string_view::npos;
    } else if (!space && word_start == std::string_view::npos) {
      word_start = at;
    }
  }
  // A word that reaches the end has no space after it to close it.
  if (word_start != std::string_view::npos) words.push_back(text.substr(word_start));
  return words;
}

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& ch : out) {
    if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch + 32);
  }
  return out;
}

// `suffix_lower` must already be lowercase, as only `text` is folded.
bool ends_with_ci(std::string_view text, std::string_view suffix_lower) {
  for (char c : text) {
    // A few non-ASCII letters lowercase to ASCII ones (the Kelvin sign to k).
    if (static_cast<unsigned char>(c) >= 0x80) {
      std::string lower = lowercase(lossy_utf8(text));
      return lower.size() >= suffix_lower.size() &&
             std::string_view(lower).substr(lower.size() - suffix_lower.size()) == suffix_lower;
    }
  }
  // Keeps the subtraction below from wrapping around.
  if (text.size() < suffix_lower.size()) return false;
  std::string_view tail = text.substr(text.size() - suffix_lower.size());
  for (std::size_t i = 0; i < tail.size(); ++i) {
    char c = tail[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    if (c != suffix_lower[i]) return false;
  }
  return true;
}

std::string io_error_text(int err) {
  char buffer[256];
  // This form of strerror_r returns the text, which need not lie in `buffer`, so only the returned
  // pointer is read.
  const char* text = ::strerror_r(err, buffer, sizeof buffer);
  return std::string(text) + " (os error " + std::to_string(err) + ")";
}

}  // namespace norva

/*
 * Checks, repairs, decodes, lowercases and trims UTF-8 held as plain bytes. Validation and repair
 * share one sequence checker, so they agree on what is ill-formed. The decoder does not check its
 * input, so bytes of unknown validity go through repair before they are decoded, trimmed or fully
 * lowercased, as the suffix test does. Lowercasing and the suffix test handle pure ASCII
 * themselves and turn to ICU only when a byte of 0x80 or more appears.
 */
#include "fsx/text.h"

#include <unicode/ucasemap.h>
#include <unicode/uchar.h>

#include <cstring>
#include <memory>

namespace fsx {

namespace {

// Length of the well-formed sequence starting at s[i], or 0 when it is ill-formed; `bad` then
// holds how many bytes the maximal subpart covers (at least 1).
std::size_t utf8_seq(const unsigned char* s, std::size_t n, std::size_t i, std::size_t& bad) {
  unsigned char c = s[i];
  bad = 1;
  if (c < 0x80) return 1;
  std::size_t need;
  // These bounds apply to the second byte only. E0 needs at least A0 and F0 at least 90, which
  // shuts out overlong forms; ED stops at 9F, before the surrogates, and F4 at 8F, so nothing
  // exceeds U+10FFFF.
  unsigned char lo = 0x80, hi = 0xBF;
  if (c >= 0xC2 && c <= 0xDF) {
    need = 1;
  } else if (c >= 0xE0 && c <= 0xEF) {
    need = 2;
    if (c == 0xE0) lo = 0xA0;
    if (c == 0xED) hi = 0x9F;
  } else if (c >= 0xF0 && c <= 0xF4) {
    need = 3;
    if (c == 0xF0) lo = 0x90;
    if (c == 0xF4) hi = 0x8F;
  } else {
    return 0;
  }
  for (std::size_t k = 1; k <= need; ++k) {
    if (i + k >= n) return 0;
    unsigned char b = s[i + k];
    unsigned char l = k == 1 ? lo : 0x80, h = k == 1 ? hi : 0xBF;
    if (b < l || b > h) return 0;
    // Grows only after a byte passes. For E2 82 followed by x, 82 sets it to 2 and x fails, so the
    // caller replaces both bytes once and resumes at x.
    bad = k + 1;
  }
  return need + 1;
}

}  // namespace

bool is_valid_utf8(std::string_view bytes) {
  const auto* s = reinterpret_cast<const unsigned char*>(bytes.data());
  std::size_t n = bytes.size(), i = 0;
  while (i < n) {
    // Eight ASCII bytes at a time: most notes are mostly ASCII.
    while (i + 8 <= n) {
      std::uint64_t word;
      std::memcpy(&word, s + i, 8);
      // The mask tests the top bit of each byte, so byte order does not matter. A hit leaves i in
      // place for the single steps below.
      if (word & 0x8080808080808080ULL) break;
      i += 8;
    }
    // The block loop can land exactly on n, where s[i] would read past the end.
    if (i >= n) break;
    if (s[i] < 0x80) {
      ++i;
      continue;
    }
    std::size_t bad;
    std::size_t len = utf8_seq(s, n, i, bad);
    if (len == 0) return false;
    i += len;
  }
  return true;
}

std::string lossy_utf8(std::string_view bytes) {
  if (is_valid_utf8(bytes)) return std::string(bytes);
  const auto* s = reinterpret_cast<const unsigned char*>(bytes.data());
  std::size_t n = bytes.size(), i = 0;
  std::string out;
  out.reserve(n + 8);
  while (i < n) {
    std::size_t bad;
    std::size_t len = utf8_seq(s, n, i, bad);
    if (len == 0) {
      out += "\xEF\xBF\xBD";
      i += bad;
    } else {
      out.append(bytes.data() + i, len);
      i += len;
    }
  }
  return out;
}

char32_t next_char(std::string_view text, std::size_t& pos) {
  auto c = static_cast<unsigned char>(text[pos]);
  if (c < 0x80) {
    ++pos;
    return c;
  }
  // The lead byte keeps 5, 4 or 3 payload bits for 1, 2 or 3 further bytes: E2 84 AA gives 2, then
  // 0x84, then 0x212A. On entry pos must be below text.size().
  int extra = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : 1;
  char32_t cp = c & (0x3F >> extra);
  ++pos;
  for (int k = 0; k < extra && pos < text.size(); ++k, ++pos) {
    cp = (cp << 6) | (static_cast<unsigned char>(text[pos]) & 0x3F);
  }
  return cp;
}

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
      return c >= 0x2000 && c <= 0x200A;
  }
}

bool is_alphanumeric(char32_t c) {
  if (c < 0x80) {
    // Setting bit 0x20 folds capitals onto small letters, while the neighbours stay out: '@'
    // becomes 0x60, just below 'a', and '[' becomes 0x7B, just above 'z'.
    return (c >= '0' && c <= '9') || ((c | 0x20) >= 'a' && (c | 0x20) <= 'z');
  }
  if (u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_ALPHABETIC)) return true;
  auto type = u_charType(static_cast<UChar32>(c));
  return type == U_DECIMAL_DIGIT_NUMBER || type == U_LETTER_NUMBER || type == U_OTHER_NUMBER;
}

std::string lowercase(std::string_view text) {
  std::string out(text);
  bool ascii = true;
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
  thread_local std::unique_ptr<UCaseMap, Closer> map = [] {
    UErrorCode err = U_ZERO_ERROR;
    return std::unique_ptr<UCaseMap, Closer>(ucasemap_open("", 0, &err));
  }();
  // ICU takes 32-bit lengths. At this limit the buffer below is 1610612750 bytes, which still fits
  // an int32_t; longer text comes back unchanged.
  if (!map || text.size() > 0x3FFFFFFF) return std::string(text);
  out.assign(text.size() + text.size() / 2 + 16, '\0');
  UErrorCode err = U_ZERO_ERROR;
  int32_t len = ucasemap_utf8ToLower(map.get(), out.data(), static_cast<int32_t>(out.size()),
                                     text.data(), static_cast<int32_t>(text.size()), &err);
  // On overflow ICU returns the full length needed, so the second try fits. The error must be
  // reset first, because ICU calls do nothing when handed a failure code.
  if (err == U_BUFFER_OVERFLOW_ERROR) {
    out.assign(static_cast<std::size_t>(len), '\0');
    err = U_ZERO_ERROR;
    len = ucasemap_utf8ToLower(map.get(), out.data(), static_cast<int32_t>(out.size()), text.data(),
                               static_cast<int32_t>(text.size()), &err);
  }
  if (U_FAILURE(err)) return std::string(text);
  out.resize(static_cast<std::size_t>(len));
  return out;
}

std::string_view trim_ws_start(std::string_view text) {
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t at = pos;
    if (!is_white_space(next_char(text, at))) break;
    pos = at;
  }
  return text.substr(pos);
}

std::string_view trim_ws(std::string_view text) {
  text = trim_ws_start(text);
  // Walk back over whole characters.
  std::size_t end = text.size();
  while (end > 0) {
    std::size_t start = end - 1;
    while (start > 0 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
    std::size_t at = start;
    // Decoding moves only the copy, so end still lies after this character when it is kept.
    if (!is_white_space(next_char(text, at))) break;
    end = start;
  }
  return text.substr(0, end);
}

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& ch : out) {
    if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch + 32);
  }
  return out;
}

bool ends_with_ci(std::string_view text, std::string_view suffix_lower) {
  for (char c : text) {
    // A few non-ASCII letters lowercase to ASCII ones (the Kelvin sign to k).
    if (static_cast<unsigned char>(c) >= 0x80) {
      // One non-ASCII byte anywhere sends the whole name here. Repair comes first because
      // lowercase needs valid UTF-8.
      std::string lower = lowercase(lossy_utf8(text));
      return lower.size() >= suffix_lower.size() &&
             std::string_view(lower).substr(lower.size() - suffix_lower.size()) == suffix_lower;
    }
  }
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
  // This is the GNU form, which may return a static string and leave buffer unused, so only the
  // returned pointer is read.
  const char* text = ::strerror_r(err, buffer, sizeof buffer);
  return std::string(text) + " (os error " + std::to_string(err) + ")";
}

}  // namespace fsx

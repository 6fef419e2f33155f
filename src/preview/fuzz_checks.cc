/*
 * Splits one fuzz input into a file size, a URL and a Range value, feeds them to request_path and
 * parse_range, and tests the results against fixed rules. The first broken rule is returned as
 * text; no state survives a call.
 */
#include "preview/fuzz_checks.h"

#include <glib.h>

#include <cstdint>
#include <cstring>

#include "preview/access.h"
#include "preview/norvafile.h"

namespace preview {

std::optional<std::string> check_norvafile_parsers(std::string_view input) {
  std::uint64_t size = 10;
  if (input.size() >= 8) {
    std::memcpy(&size, input.data(), 8);
    input.remove_prefix(8);
    // Mostly small files, where the edges are; now and then a huge one.
    if (!(size >> 63)) size &= 0xFFFF;
  }
  // Without a line feed the whole input is the URL and the range is empty.
  auto newline = input.find('\n');
  std::string_view url = input.substr(0, newline);
  std::string_view range =
      newline == std::string_view::npos ? std::string_view() : input.substr(newline + 1);

  std::string path = request_path(url);
  // A path containing a NUL is exempt from the UTF-8 rule.
  if (!g_utf8_validate(path.data(), static_cast<gssize>(path.size()), nullptr) &&
      path.find('\0') == std::string::npos) {
    return "request path is not UTF-8";
  }
  bool drive = path.size() >= 2 && g_ascii_isalpha(path[0]) && path[1] == ':';
  if (!drive && (path.empty() || path[0] != '/'))
    return "request path is neither absolute nor a drive path";
  if (path.size() >= 2 && path[0] == '/' && path[1] == '/')
    return "request path keeps a doubled leading slash";
  if (url.find('%') == std::string_view::npos &&
      g_utf8_validate(url.data(), static_cast<gssize>(url.size()), nullptr) &&
      percent_decode(url) != url) {
    return "decoding text without escapes changed it";
  }

  // Both ends are inclusive: for size 10 the last valid byte is 9, and a range from 0 may end at
  // kPartLimit - 1 at most.
  auto parsed = parse_range(range, size);
  if (parsed) {
    if (size == 0) return "a range was satisfied on an empty file";
    if (parsed->first > parsed->last) return "range first after last";
    if (parsed->last >= size) return "range past the end of the file";
    if (parsed->last - parsed->first >= kPartLimit) return "range longer than a part";
  }
  std::string_view trimmed = range;
  // '\t' to '\r' covers tab, line feed, vertical tab, form feed and carriage return.
  while (!trimmed.empty() &&
         (trimmed.front() == ' ' || (trimmed.front() >= '\t' && trimmed.front() <= '\r'))) {
    trimmed.remove_prefix(1);
  }
  if (parsed && trimmed.substr(0, 6) != "bytes=")
    return "a range without the bytes unit was satisfied";
  return std::nullopt;
}

}  // namespace preview

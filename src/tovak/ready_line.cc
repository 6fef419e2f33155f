/*
 * Trims a line of server output, matches the prefix, then splits the rest into words: the first
 * must parse as a port, the second is the token as it stands.
 */
#include "tovak/ready_line.h"

#include "core/text.h"

namespace tovak {

namespace {

std::optional<std::uint16_t> parse_port(std::string_view word) {
  if (word.starts_with('+')) word.remove_prefix(1);
  if (word.empty()) return std::nullopt;
  std::uint32_t value = 0;
  for (char c : word) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<std::uint32_t>(c - '0');
    // Tested after each digit, so `value` never exceeds 65535 * 10 + 9 = 655359 and cannot wrap,
    // however long the word.
    if (value > 65535) return std::nullopt;
  }
  return static_cast<std::uint16_t>(value);
}

}  // namespace

std::optional<Endpoint> parse_ready_line(std::string_view line) {
  if (!norva::is_valid_utf8(line)) return std::nullopt;
  std::string_view trimmed = norva::trim_ws(line);
  if (trimmed.size() < kReadyPrefix.size() || !trimmed.starts_with(kReadyPrefix))
    return std::nullopt;
  auto words = norva::split_ws(trimmed.substr(kReadyPrefix.size()));
  if (words.size() < 2) return std::nullopt;
  auto port = parse_port(words[0]);
  if (!port) return std::nullopt;
  return Endpoint{*port, std::string(words[1])};
}

}  // namespace tovak

#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace config {

// A semantic version (major.minor.patch[-pre][+build]), read strictly: no leading zeros in
// numbers or numeric pre-release identifiers, no empty identifiers, only [0-9A-Za-z-].
struct SemVer {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  std::vector<std::string> pre;    // dot-separated pre-release identifiers
  std::vector<std::string> build;  // dot-separated build metadata

  static std::optional<SemVer> parse(std::string_view text);
  std::string to_string() const;
};

// Precedence: build metadata is ignored; a pre-release sorts before its release; numeric
// identifiers compare as numbers and sort before alphanumeric ones.
int compare(const SemVer& a, const SemVer& b);
inline bool operator<(const SemVer& a, const SemVer& b) { return compare(a, b) < 0; }

}  // namespace config

/*
 * Finds a node executable by turning folder names into version numbers, dropping those below 18 or
 * without a bin/node, and ranking the rest newest first. The fallback list is consulted only when
 * no folder qualifies. Nothing is run: the version is taken from the folder name, and a file
 * counts as usable once it exists.
 */
#include "tovak/which_node.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <string_view>
#include <tuple>

#include "core/home.h"
#include "core/text.h"

namespace brain {

namespace {

// An unsigned decimal with at most one leading "+", as a version part.
std::optional<std::uint64_t> parse_part(std::string_view text) {
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    std::uint64_t digit = static_cast<std::uint64_t>(c - '0');
    // Tests before multiplying, so the result stays within 32 bits: with 429496729 so far, a digit
    // 5 is accepted (4294967295) and a 6 is refused.
    if (value > (UINT32_MAX - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return value;
}

bool path_exists(const std::filesystem::path& path) {
  // stat follows symbolic links, so a link whose target is gone counts as absent.
  struct stat info;
  return ::stat(path.c_str(), &info) == 0;
}

struct Candidate {
  std::tuple<std::uint64_t, std::uint64_t, std::uint64_t> version;
  std::string path;
};

}  // namespace

const std::vector<std::string>& node_fallbacks() {
  static const std::vector<std::string> places{"/opt/homebrew/bin/node", "/usr/local/bin/node",
                                               "/usr/bin/node"};
  return places;
}

std::optional<std::string> which_node(const std::filesystem::path& home,
                                      const std::vector<std::string>& fallbacks) {
  std::vector<Candidate> candidates;
  std::error_code ec;
  // With ec passed, a missing folder is reported rather than thrown, and the search goes on to the
  // fallbacks.
  std::filesystem::directory_iterator it(home / ".nvm" / "versions" / "node", ec);
  if (!ec) {
    for (std::filesystem::directory_iterator end; it != end; it.increment(ec)) {
      if (ec) break;
      std::string name = norva::lossy_utf8(it->path().filename().string());
      std::string_view rest = name;
      while (rest.starts_with('v')) rest.remove_prefix(1);
      std::vector<std::string_view> parts;
      for (std::size_t start = 0;;) {
        auto dot = rest.find('.', start);
        // Pushes before testing for the end, so there is at least one part and parts[0] below
        // exists even for an empty name.
        parts.push_back(rest.substr(
            start, dot == std::string_view::npos ? std::string_view::npos : dot - start));
        if (dot == std::string_view::npos) break;
        start = dot + 1;
      }
      auto major = parse_part(parts[0]);
      if (!major || *major < 18) continue;
      // Only the major part must parse. A missing or unreadable minor or patch becomes 0, so
      // "v20.x.5" ranks as 20.0.5, and parts after the third are ignored.
      auto minor = parts.size() > 1 ? parse_part(parts[1]).value_or(0) : 0;
      auto patch = parts.size() > 2 ? parse_part(parts[2]).value_or(0) : 0;
      auto node = it->path() / "bin" / "node";
      if (!path_exists(node)) continue;
      candidates.push_back({{*major, minor, patch}, norva::lossy_utf8(node.string())});
    }
  }
  std::stable_sort(candidates.begin(), candidates.end(),
                   [](const Candidate& a, const Candidate& b) { return a.version > b.version; });
  if (!candidates.empty()) return candidates.front().path;
  for (const auto& place : fallbacks) {
    if (path_exists(place)) return place;
  }
  return std::nullopt;
}

std::optional<std::string> which_node() { return which_node(norva::home(), node_fallbacks()); }

}  // namespace brain

#include "preview/access.h"

#include <stdlib.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

#include "core/home.h"
#include "core/text.h"
#include "fsx/paths.h"
#include "preview/app_identity.h"

namespace preview {

namespace fs = std::filesystem;

namespace {

constexpr std::array<std::string_view, 9> kSensitiveNameWords = {
    "secret",     "credential", "password",    "passwd",    "id_rsa",
    "id_ed25519", "id_ecdsa",   "private_key", "privatekey"};

constexpr std::array<std::string_view, 9> kSensitiveExtensions = {
    ".pem", ".key", ".p12", ".pfx", ".keychain", ".keychain-db", ".kdbx", ".gpg", ".asc"};

struct Grant {
  fs::path path;
  // Where the path led when it was granted; a path that leads elsewhere now is not admitted.
  std::optional<fs::path> resolved;
  bool is_dir = false;
};

struct GrantList {
  std::mutex mutex;
  std::deque<Grant> grants;
};

GrantList& grant_list() {
  static GrantList* list = new GrantList();  // lives to the end, used from protocol threads
  return *list;
}

bool ends_with(std::string_view text, std::string_view tail) {
  return text.size() >= tail.size() && text.substr(text.size() - tail.size()) == tail;
}

// Full Unicode lower-casing, so that a look-alike capital (the Kelvin sign in ".\u212AEY")
// cannot slip past the ASCII tables.
std::string lower_text(std::string_view bytes) {
  return norva::lowercase(norva::lossy_utf8(bytes));
}

std::optional<fs::path> resolve(const fs::path& path) {
  if (path.native().find('\0') != std::string::npos) return std::nullopt;
  char* resolved = ::realpath(path.c_str(), nullptr);
  if (!resolved) return std::nullopt;
  fs::path out(resolved);
  std::free(resolved);
  return out;
}

// The components of `path` after `base`, which contains it.
std::vector<std::string> components_after(const fs::path& path, const fs::path& base) {
  std::size_t skip = 0;
  for (const auto& part : base) {
    if (!part.empty()) ++skip;
  }
  std::vector<std::string> out;
  std::size_t index = 0;
  for (const auto& part : path) {
    if (part.empty()) continue;
    if (index++ < skip) continue;
    out.push_back(part.native());
  }
  return out;
}

bool name_denied(const std::string& last) {
  std::string name = lower_text(last);
  for (auto word : kSensitiveNameWords) {
    if (name.find(word) != std::string::npos) return true;
  }
  for (auto tail : kSensitiveExtensions) {
    if (ends_with(name, tail)) return true;
  }
  return name == "env" || name.rfind("env.", 0) == 0;
}

// Hidden components and the sensitive-name rules, on what follows a folder already judged.
bool denied_components(const std::vector<std::string>& parts, bool library_rule) {
  if (parts.empty()) return true;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (!parts[i].empty() && parts[i][0] == '.') return true;
    if (library_rule && i == 0 && parts[i] == "Library") return true;
  }
  return name_denied(parts.back());
}

// The cache folder lexically and, when it exists, resolved.
std::vector<fs::path> cache_forms() {
  std::vector<fs::path> forms{fsx::normalize(cache_dir())};
  if (auto resolved = resolve(forms.front()); resolved && *resolved != forms.front()) {
    forms.push_back(*resolved);
  }
  return forms;
}

// Lies below `base` (or below the preview cache folder) and passes the denial rules there.
bool previewable(const fs::path& path, const fs::path& base, const std::vector<fs::path>& caches) {
  if (fsx::path_within(path, base) && !denied_under(path, base)) return true;
  for (const auto& cache : caches) {
    if (fsx::path_within(path, cache) && !denied_under(path, cache)) return true;
  }
  return false;
}

}  // namespace

bool denied_under(const fs::path& path, const fs::path& base) {
  if (!fsx::path_within(path, base)) return true;
  // The thumbnail cache sits below hidden folders on this platform (~/.cache); what lies in it
  // is judged only by the components below the cache folder itself.
  for (const auto& cache : cache_forms()) {
    if (fsx::path_within(path, cache))
      return denied_components(components_after(path, cache), false);
  }
  return denied_components(components_after(path, base), true);
}

void grant(const fs::path& path, bool is_dir) {
  auto resolved = resolve(path);
  auto& list = grant_list();
  std::lock_guard lock(list.mutex);
  for (auto& existing : list.grants) {
    if (existing.is_dir == is_dir && fsx::same_path(existing.path, path)) {
      existing.resolved = std::move(resolved);
      return;
    }
  }
  if (list.grants.size() >= kMaxGrants) list.grants.pop_front();
  list.grants.push_back(Grant{path, std::move(resolved), is_dir});
}

bool granted(const fs::path& path) {
  auto& list = grant_list();
  std::lock_guard lock(list.mutex);
  for (const auto& existing : list.grants) {
    if (existing.is_dir ? fsx::path_within(path, existing.path)
                        : fsx::same_path(existing.path, path))
      return true;
  }
  return false;
}

bool granted_where_it_leads(const fs::path& resolved) {
  auto& list = grant_list();
  std::lock_guard lock(list.mutex);
  for (const auto& existing : list.grants) {
    if (!existing.resolved) continue;
    if (existing.is_dir ? fsx::path_within(resolved, *existing.resolved)
                        : fsx::same_path(*existing.resolved, resolved))
      return true;
  }
  return false;
}

void clear_grants_for_test() {
  auto& list = grant_list();
  std::lock_guard lock(list.mutex);
  list.grants.clear();
}

fs::path cache_dir() {
  fs::path base;
  const char* xdg = std::getenv("XDG_CACHE_HOME");
  fs::path home = norva::home();
  if (xdg && xdg[0] == '/') {
    base = xdg;
  } else if (home != "/") {
    base = home / ".cache";
  } else {
    base = fs::temp_directory_path();
  }
  return base / std::string(kAppId) / "previews";
}

fs::path norva_dir() { return norva::home() / "Norva"; }

std::string ext(const fs::path& path) {
  std::string dotted = path.filename().extension().native();
  if (dotted.size() <= 1) return {};
  return lower_text(std::string_view(dotted).substr(1));
}

double mtime_ms(const struct stat& st) {
  if (st.st_mtim.tv_sec < 0) return 0;
  return static_cast<double>(static_cast<std::uint64_t>(st.st_mtim.tv_sec) * 1000ULL +
                             static_cast<std::uint64_t>(st.st_mtim.tv_nsec) / 1000000ULL);
}

std::string percent_decode(std::string_view text) {
  auto hex = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  std::string bytes;
  bytes.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size()) {
      int hi = hex(text[i + 1]);
      int lo = hex(text[i + 2]);
      if (hi >= 0 && lo >= 0) {
        bytes.push_back(static_cast<char>(hi * 16 + lo));
        i += 2;
        continue;
      }
    }
    bytes.push_back(text[i]);
  }
  return norva::lossy_utf8(bytes);
}

std::optional<fs::path> allowed(std::string_view text) {
  if (text.find('\0') != std::string_view::npos) return std::nullopt;
  fs::path n = fsx::normalize(fs::path(std::string(text)));
  fs::path h = fsx::normalize(norva::home());
  if (n.empty() || n.native()[0] != '/') return std::nullopt;
  auto caches = cache_forms();
  if (!previewable(n, h, caches)) return std::nullopt;
  auto c = resolve(n);
  if (!c) return std::nullopt;
  fs::path ch = resolve(h).value_or(h);
  if (!previewable(*c, ch, caches)) return std::nullopt;

  if (fsx::path_within(n, fsx::normalize(norva_dir()))) return c;
  if (fsx::path_within(n, caches.front())) return c;
  if (auto resolved_cache = resolve(caches.front());
      resolved_cache && fsx::path_within(*c, *resolved_cache)) {
    return c;
  }
  // Both the path as named and where it leads: a link inside a granted folder that leads to an
  // ungranted file is refused.
  if (granted(n) && granted_where_it_leads(*c)) return c;
  return std::nullopt;
}

}  // namespace preview

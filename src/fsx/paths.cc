/*
 * Decides whether a path given as text may be touched. `check_path` folds the text into a normal
 * form, resolves the links in the part that exists, and then looks for a resolved root that holds
 * the result. The roots are the home folder and the folders named in two JSON files, which are
 * read again whenever `extra_roots` is called, so an edit to them counts from the next check that
 * gets past the home folder. The comparisons work on path components and do not touch the disk.
 */
#include "fsx/paths.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "core/home.h"
#include "core/text.h"

namespace fsx {

fs::path locations_dir() {
  if (const char* env = std::getenv("NORVA_HOME")) return fs::path(env);
  return norva::home() / ".norva";
}

std::optional<norva::Json> read_json(const fs::path& file) {
  // O_NOFOLLOW makes the open fail when the file itself is a link, and O_NONBLOCK keeps it from
  // waiting on a FIFO. Type and size are then taken from the open descriptor, so they describe the
  // file that is read.
  int fd = ::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return std::nullopt;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > (64 << 20)) {
    ::close(fd);
    return std::nullopt;
  }
  std::string text;
  char buffer[65536];
  while (true) {
    ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      ::close(fd);
      return std::nullopt;
    }
    if (got == 0) break;
    text.append(buffer, static_cast<std::size_t>(got));
  }
  ::close(fd);
  // A byte-order mark is valid UTF-8 and would pass the check below, so it is looked for
  // separately.
  bool bom = text.starts_with("\xEF\xBB\xBF");
  if (bom || !norva::is_valid_utf8(text)) return std::nullopt;
  return norva::parse_json(text);
}

// Works on the text alone, so ".." after a link removes the link's name and does not go to the
// parent of its target. "/home/ann/notes/../../bob" collects three components, drops two and ends
// as "/home/bob". The count keeps ".." from climbing above the start: "/.." stays "/" and "../a"
// becomes "a".
fs::path normalize(const fs::path& path) {
  fs::path out;
  int collected = 0;  // ordinary components appended so far
  for (const auto& part : path) {
    const std::string& s = part.native();
    if (s.empty() || s == ".") continue;
    if (s == "..") {
      if (collected > 0) {
        out = out.parent_path();
        --collected;
      }
      continue;
    }
    if (s == "/") {
      out = "/";
      continue;
    }
    out /= part;
    ++collected;
  }
  return out;
}

bool same_path(const fs::path& a, const fs::path& b) {
  if (a.native() == b.native()) return true;
  auto ia = a.begin(), ib = b.begin();
  for (; ia != a.end() && ib != b.end(); ++ia, ++ib) {
    // Trailing separators yield an empty component; "." components are folded by iteration too.
    if (ia->native() != ib->native()) break;
  }
  // What is left after the first difference may only be empty or "." components. "/a/b/" against
  // "/a/b" leaves one empty component and is equal; "/a/b" against "/a/c" leaves names on both
  // sides and is not.
  auto skip_empty = [](auto it, auto end) {
    while (it != end && (it->native().empty() || it->native() == ".")) ++it;
    return it;
  };
  return skip_empty(ia, a.end()) == a.end() && skip_empty(ib, b.end()) == b.end();
}

// ".." is not folded here, so pass normalised or resolved paths. The root must not be empty, since
// an empty one has no component to compare and would hold every path.
bool path_within(const fs::path& path, const fs::path& root) {
  if (path.native() == root.native()) return true;
  auto ip = path.begin();
  for (auto ir = root.begin(); ir != root.end(); ++ir) {
    if (ir->native().empty() || ir->native() == ".") continue;  // trailing separator
    while (ip != path.end() && (ip->native().empty() || ip->native() == ".")) ++ip;
    if (ip == path.end() || ip->native() != ir->native()) return false;
    ++ip;
  }
  return true;
}

std::vector<fs::path> scope_folders() {
  std::vector<fs::path> out;
  auto scope = read_json(locations_dir() / "memory-scope.json");
  if (!scope || !scope->is_object()) return out;
  auto confirmed = scope->find("confirmed");
  if (confirmed == scope->end() || !confirmed->is_boolean() || !confirmed->get<bool>()) return out;
  auto folders = scope->find("folders");
  if (folders == scope->end() || !folders->is_array()) return out;
  for (const auto& item : *folders) {
    // An unusable entry is skipped alone; the other folders still count.
    if (!item.is_string()) continue;
    fs::path folder = normalize(item.get<std::string>());
    if (!folder.empty() && folder.native().front() == '/') out.push_back(std::move(folder));
  }
  return out;
}

fs::path store_dir() {
  fs::path data = locations_dir();
  auto store = read_json(data / "memory-store.json");
  if (store && store->is_object()) {
    auto dir = store->find("dir");
    if (dir != store->end() && dir->is_string()) {
      std::string text = dir->get<std::string>();
      if (!text.empty() && text.front() == '/') return normalize(text);
    }
  }
  return data / "memory-files";
}

std::vector<fs::path> extra_roots() {
  fs::path home_norm = normalize(norva::home());
  std::vector<fs::path> out;
  for (auto& folder : scope_folders()) {
    // Folders under home are left out because `admitting_root` tries the home folder by itself.
    if (!path_within(folder, home_norm)) out.push_back(std::move(folder));
  }
  fs::path store = store_dir();
  if (!path_within(store, home_norm)) out.push_back(std::move(store));
  return out;
}

// Cuts names off the end until realpath succeeds, then puts them back. With only "/home/ann"
// existing, "/home/ann/new/a.md" collects "a.md" and "new", and the reverse loop appends "new"
// before "a.md".
std::optional<fs::path> resolve_existing(const fs::path& path) {
  if (path.empty() || path.native().front() != '/') return std::nullopt;
  fs::path prefix = path;
  std::vector<fs::path> tail;
  // Bounded by the number of components.
  while (true) {
    char buffer[PATH_MAX];
    if (::realpath(prefix.c_str(), buffer)) {
      fs::path out(buffer);
      for (auto it = tail.rbegin(); it != tail.rend(); ++it) out /= *it;
      return out;
    }
    // Saved before lstat overwrites it; the test for ELOOP below needs the error from realpath.
    int err = errno;
    struct stat st {};
    if (::lstat(prefix.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
      // The entry is there but cannot be followed: where it leads cannot be known.
      return std::nullopt;
    }
    if (err == ELOOP || err == ENAMETOOLONG) return std::nullopt;
    if (prefix == prefix.root_path() || !prefix.has_relative_path()) return prefix;
    tail.push_back(prefix.filename());
    prefix = prefix.parent_path();
  }
}

// Roots are resolved too, because the given path already is: if home is reached through a link,
// its unresolved form would not match. A root that cannot be resolved is passed over.
std::optional<fs::path> admitting_root(const fs::path& resolved) {
  if (auto home_real = resolve_existing(normalize(norva::home()));
      home_real && path_within(resolved, *home_real))
    return home_real;
  for (const auto& root : extra_roots()) {
    auto real = resolve_existing(root);
    if (real && path_within(resolved, *real)) return real;
  }
  return std::nullopt;
}

norva::Result<CheckedPath> check_path(std::string_view text) {
  if (text.empty()) return norva::error(std::string(kPathRequired));
  if (text.find('\0') != std::string_view::npos)
    return norva::error(std::string(kOutsideLocations));
  fs::path candidate = normalize(fs::path(std::string(text)));
  // A relative path is refused and not joined to the working folder, and "~" is not expanded.
  if (candidate.empty() || candidate.native().front() != '/') {
    return norva::error(std::string(kOutsideLocations));
  }
  auto resolved = resolve_existing(candidate);
  if (!resolved) return norva::error(std::string(kOutsideLocations));
  auto root = admitting_root(*resolved);
  if (!root) return norva::error(std::string(kOutsideLocations));
  return CheckedPath{std::move(candidate), std::move(*resolved), std::move(*root)};
}

// Hands back the normalised path with its links still in place, which `write_file` needs in order
// to notice that a note is a link.
norva::Result<fs::path> safe_path(std::string_view text) {
  auto checked = check_path(text);
  if (!checked) return std::move(checked).take_error();
  return std::move(checked->normal);
}

std::string path_text(const fs::path& path) { return norva::lossy_utf8(path.native()); }

}  // namespace fsx

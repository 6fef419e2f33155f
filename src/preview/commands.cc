// The preview commands: state the files a bot named (and grant them), open, save a copy of and
// thumbnail what the access rules admit.

#include "preview/commands.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "core/home.h"
#include "core/replace.h"
#include "core/text.h"
#include "fsx/paths.h"
#include "preview/access.h"
#include "preview/file_io.h"
#include "preview/launcher.h"
#include "preview/thumbnail.h"

namespace preview {

namespace fs = std::filesystem;
using norva::Json;

namespace {

// Later entries get no reply at all, not even {exists:false}; reply i always belongs to paths[i].
constexpr std::size_t kMaxStatPaths = 60;
constexpr std::size_t kMaxPathBytes = 1024;

bool path_exists(const fs::path& path, struct stat* st = nullptr) {
  struct stat local {};
  // stat reads a C string and stops at the first NUL, so a path with one inside would be judged by
  // its leading part alone.
  if (path.native().find('\0') != std::string::npos) return false;
  return ::stat(path.c_str(), st ? st : &local) == 0;
}

// Blanks, then quotation marks, apostrophes, angle brackets and backquotes, from both ends.
std::string clean_entry(std::string_view text) {
  auto blank = [](char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
  };
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  auto quote = [](char c) { return c == '"' || c == '\'' || c == '<' || c == '>' || c == '`'; };
  while (!text.empty() && quote(text.front())) text.remove_prefix(1);
  while (!text.empty() && quote(text.back())) text.remove_suffix(1);
  std::string out(text);
  if (out.size() >= 7 && out.compare(0, 7, "file://") == 0) out = percent_decode(out.substr(7));
  return out;
}

std::optional<Json> resolve_entry(const std::string& input, const std::vector<fs::path>& bases,
                                  const fs::path& home) {
  std::string text = clean_entry(input);
  // Measured in bytes after cleaning and decoding, so surrounding quotes don't count towards the
  // limit.
  if (text.empty() || text.size() > kMaxPathBytes) return std::nullopt;
  if (text.find('\0') != std::string::npos) return std::nullopt;
  fs::path candidate;
  if (text.rfind("~/", 0) == 0) {
    // For "~//etc/x" the remainder "/etc/x" is absolute and replaces the home folder in the join;
    // the path_within check below then refuses it.
    candidate = fsx::normalize(norva::home() / text.substr(2));
  } else if (text[0] == '/') {
    candidate = fsx::normalize(text);
  } else {
    bool found = false;
    // The first base holding the name wins, even if it is a folder there, which the regular-file
    // check then refuses. With no usable base a relative entry can't resolve.
    for (const auto& base : bases) {
      fs::path joined = fsx::normalize(base / text);
      if (path_exists(joined)) {
        candidate = joined;
        found = true;
        break;
      }
    }
    if (!found) return std::nullopt;
  }
  struct stat st {};
  // The order matters: path_exists fills `st`, which S_ISREG reads next, and nothing outside the
  // home folder or denied gets as far as a grant.
  if (!fsx::path_within(candidate, home) || denied_under(candidate, home) ||
      !path_exists(candidate, &st) || !S_ISREG(st.st_mode)) {
    return std::nullopt;
  }
  // Must precede the allowed() call below, which consults the grants.
  grant(candidate, false);
  std::string extension = ext(candidate);
  if (extension == "html" || extension == "htm") {
    // The folder is granted so that a page's own styles and images load. A page directly in the
    // home folder must not open all of it, hence the same_path check.
    fs::path parent = candidate.parent_path();
    if (!fsx::same_path(parent, home) && !denied_under(parent, home)) grant(parent, true);
  }
  // The grant alone doesn't decide: allowed() judges where the path leads, so a link to an
  // ungranted file still reports as missing.
  if (!allowed(candidate.native())) return std::nullopt;
  return Json{{"exists", true},
              {"input", input},
              {"modified", mtime_ms(st)},
              {"name", norva::lossy_utf8(candidate.filename().native())},
              {"path", norva::lossy_utf8(candidate.native())},
              {"size", static_cast<std::uint64_t>(st.st_size)}};
}

}  // namespace

Json preview_stat(const std::vector<std::string>& paths,
                  const std::optional<std::vector<std::string>>& bases) {
  fs::path home = fsx::normalize(norva::home());
  std::vector<fs::path> kept;
  if (bases) {
    for (const auto& base : *bases) {
      if (base.find('\0') != std::string::npos) continue;
      fs::path n = fsx::normalize(base);
      // The empty test guards the [0] access. The home folder itself is no base, nor is anything
      // outside it or denied.
      if (n.empty() || n.native()[0] != '/' || !fsx::path_within(n, home) ||
          fsx::same_path(n, home) || denied_under(n, home)) {
        continue;
      }
      kept.push_back(n);
    }
  }
  Json out = Json::array();
  for (std::size_t i = 0; i < paths.size() && i < kMaxStatPaths; ++i) {
    auto resolved = resolve_entry(paths[i], kept, home);
    out.push_back(resolved ? *resolved : Json{{"exists", false}, {"input", paths[i]}});
  }
  return out;
}

Json preview_open(const std::string& path) {
  auto canonical = allowed(path);
  if (!canonical)
    return Json{{"error", "Norva can only open files your bots made."}, {"ok", false}};
  struct stat st {};
  if (::stat(canonical->c_str(), &st) != 0)
    return Json{{"error", norva::io_error_text(errno)}, {"ok", false}};
  // A bot-made program, script or launcher is shown in its folder, never started.
  auto done = runs_when_opened(*canonical, st) ? reveal(*canonical) : open_default(*canonical);
  if (!done) return Json{{"error", done.error()}, {"ok", false}};
  return Json{{"ok", true}};
}

// Judges the source, then the destination, and only then opens anything, so a refusal leaves the
// disk untouched.
Json preview_save_as(const std::string& from, const std::string& to) {
  auto source = allowed(from);
  if (!source) return Json{{"error", "Norva can only save files your bots made."}, {"ok", false}};
  const Json refuse{{"error", "Pick a regular folder to save into."}, {"ok", false}};
  if (to.find('\0') != std::string::npos) return refuse;
  fs::path destination = fsx::normalize(to);
  fs::path home = fsx::normalize(norva::home());
  std::string name = destination.filename().native();
  if (destination.empty() || destination.native()[0] != '/' || name.empty() || name[0] == '.') {
    return refuse;
  }
  // Within the home folder the deny rules hold for destinations too, except below Library:
  // "~/Library/Mobile Documents/x.pdf" passes.
  if (fsx::path_within(destination, home) && denied_under(destination, home) &&
      !fsx::path_within(destination, home / "Library")) {
    return refuse;
  }
  // Saving a file onto itself succeeds without a copy.
  if (fsx::same_path(destination, *source))
    return Json{{"ok", true}, {"path", norva::lossy_utf8(destination.native())}};

  // Opens the path allowed() returned, not `from`; fstat and the copy then share one descriptor
  // and so see the same file.
  int fd = open_resolved(*source);
  if (fd < 0) return Json{{"error", norva::io_error_text(-fd)}, {"ok", false}};
  struct stat st {};
  // This error stands unless a branch below replaces it, so whatever isn't a regular file is
  // refused.
  norva::Result<void> copied = norva::error(norva::io_error_text(EISDIR));
  if (::fstat(fd, &st) != 0) {
    copied = norva::error(norva::io_error_text(errno));
  } else if (S_ISREG(st.st_mode)) {
    // open_resolved sets O_NONBLOCK to get past a FIFO; the file is now known to be regular, so
    // the copy reads it in blocking mode.
    int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    // The destination is whole before and after, never half-written; it takes the source's
    // permission bits.
    copied = norva::replace_file_copy(destination, fd, norva::FileMode::exactly(st.st_mode & 0777));
  }
  ::close(fd);
  if (!copied) return Json{{"error", copied.error()}, {"ok", false}};
  return Json{{"ok", true}, {"path", norva::lossy_utf8(destination.native())}};
}

}  // namespace preview

/*
 * Walks folder trees to count Markdown files and, in the wider scan, PDFs and the vaults that hold
 * notes. Each level lists an open descriptor, tests an entry's name and path against the skip and
 * ignore rules, and opens subfolders relative to that descriptor before recursing. The listing
 * consumes its descriptor, so every open is paired with one listing, and a failed open simply adds
 * nothing. One set of skip rules and one ignore store are passed down the whole walk, while the
 * totals build up in a counter or result held by reference.
 */
#include "fsx/walk.h"

#include <algorithm>
#include <array>

#include "core/home.h"
#include "core/text.h"
#include "fsx/beneath.h"
#include "fsx/paths.h"

namespace fsx {

namespace {

// Compared exactly and with case, at any depth: "build" is skipped but "Build" is not. Keep the
// array size equal to the number of names, since a larger size would add empty entries.
constexpr std::array<std::string_view, 40> kSkipDirNames = {"node_modules",
                                                            ".git",
                                                            ".next",
                                                            ".cache",
                                                            ".npm",
                                                            ".yarn",
                                                            ".pnpm-store",
                                                            "Library",
                                                            ".Trash",
                                                            "Pods",
                                                            "vendor",
                                                            "dist",
                                                            "build",
                                                            "out",
                                                            ".venv",
                                                            "venv",
                                                            "env",
                                                            "__pycache__",
                                                            ".gradle",
                                                            ".idea",
                                                            ".vscode",
                                                            "DerivedData",
                                                            ".cocoapods",
                                                            ".bundle",
                                                            ".terraform",
                                                            "coverage",
                                                            ".svn",
                                                            ".hg",
                                                            ".mypy_cache",
                                                            ".pytest_cache",
                                                            ".expo",
                                                            ".turbo",
                                                            "Applications",
                                                            "Movies",
                                                            "Music",
                                                            "Pictures",
                                                            "AppData",
                                                            "Application Data",
                                                            "Local Settings",
                                                            "$Recycle.Bin"};

// Applies only below the two agent folders. The candidate is lowercased before the comparison, so
// entries here must be lowercase or they can never match.
constexpr std::array<std::string_view, 25> kAgentConfigSkip = {"cache",
                                                               "image-cache",
                                                               "paste-cache",
                                                               "shell-snapshots",
                                                               "shell_snapshots",
                                                               "sessions",
                                                               "session-env",
                                                               "projects",
                                                               "backups",
                                                               "file-history",
                                                               "debug",
                                                               "ide",
                                                               "telemetry",
                                                               "vendor_imports",
                                                               "tmp",
                                                               "node_repl",
                                                               "log",
                                                               "logs",
                                                               "process_manager",
                                                               "computer-use",
                                                               "ambient-suggestions",
                                                               "browser-logs",
                                                               "ai-tracking",
                                                               "extensions",
                                                               "history"};

void count_in(int fd, const fs::path& folder, unsigned depth, const ignore::RawStore& store,
              const SkipRules& skip, std::uint64_t& count) {
  each_entry(fd, [&](const char* raw, norva::EntryKind kind) {
    // Links arrive as this kind, so they are neither counted nor followed. Returning true moves on
    // to the next entry; false would end the listing of this folder.
    if (kind == norva::EntryKind::other) return true;
    fs::path path = folder / raw;
    // The repaired name serves the name tests only. Opening uses the raw bytes, so a folder whose
    // name is not valid UTF-8 can still be entered.
    std::string name = norva::lossy_utf8(raw);
    if (kind == norva::EntryKind::folder) {
      if (skip.should_skip(path, name) || depth > kMaxWalkDepth ||
          ignore::should_ignore(store, path, true, fd))
        return true;
      // The parent's descriptor stays open during the recursion, so a walk holds about one
      // descriptor per level of nesting. The callee closes the new one.
      count_in(open_subfolder(fd, raw), path, depth + 1, store, skip, count);
    } else if (is_markdown(name) && !ignore::should_ignore(store, path, false)) {
      ++count;
    }
    return true;
  });
}

void scan_in(int fd, const fs::path& folder, unsigned depth, const ignore::RawStore& store,
             const SkipRules& skip, bool in_vault, std::size_t vault, DataSourcesOut& out) {
  each_entry(fd, [&](const char* raw, norva::EntryKind kind) {
    if (kind == norva::EntryKind::other) return true;
    fs::path path = folder / raw;
    std::string name = norva::lossy_utf8(raw);
    if (kind == norva::EntryKind::folder) {
      if (name == ".obsidian") return true;
      if (skip.should_skip(path, name) || depth > kMaxWalkDepth ||
          ignore::should_ignore(store, path, true, fd))
        return true;
      // Opened before the vault test so that the marker is looked up through the same descriptor
      // that is then listed; a rename in between cannot split the two.
      int sub = open_subfolder(fd, raw);
      // A vault inside a vault is not listed separately: its notes count towards the outer one,
      // and the index is handed down unchanged.
      if (in_vault) {
        scan_in(sub, path, depth + 1, store, skip, true, vault, out);
        return true;
      }
      struct stat vault_mark {};
      // The zero flag follows links, so a ".obsidian" link to a folder also marks a vault. When
      // the open failed, the else branch receives -1 and its scan returns at once.
      if (sub >= 0 && ::fstatat(sub, ".obsidian", &vault_mark, 0) == 0 &&
          S_ISDIR(vault_mark.st_mode)) {
        // The entry is added before the scan so that its index exists when the first note is
        // found. A vault without notes therefore stays in the list with a count of 0.
        out.vaults.push_back(VaultCount{name, 0});
        out.obsidian_found = true;
        ++out.vault_count;
        scan_in(sub, path, depth + 1, store, skip, true, out.vaults.size() - 1, out);
      } else {
        scan_in(sub, path, depth + 1, store, skip, false, 0, out);
      }
      return true;
    }
    if (is_markdown(name)) {
      if (ignore::should_ignore(store, path, false)) return true;
      if (in_vault) {
        ++out.markdown_in_vaults;
        // Rises together with the total above, so notes found in vaults during a walk add equally
        // to both. The index must be valid here, as no bounds check is made.
        ++out.vaults[vault].note_count;
      } else {
        ++out.markdown_loose;
      }
    } else if (is_pdf(name)) {
      // PDFs have a single total, whether or not they lie in a vault.
      if (!ignore::should_ignore(store, path, false)) ++out.pdf;
    }
    return true;
  });
}

}  // namespace

SkipRules::SkipRules() {
  // Both folders are built from a normalized home because should_skip compares them with
  // normalized paths.
  fs::path home_norm = normalize(norva::home());
  claude_ = home_norm / ".claude";
  codex_ = home_norm / ".codex";
}

bool SkipRules::should_skip(const fs::path& path, std::string_view name) const {
  // Runs before the agent folder exceptions, so "node_modules" is skipped below ".claude" as well.
  if (std::find(kSkipDirNames.begin(), kSkipDirNames.end(), name) != kSkipDirNames.end())
    return true;
  fs::path norm = normalize(path);
  // Lets the two agent folders through although their names start with a dot. With home /h,
  // /h/.claude is entered, /h/.config is not, and /h/.claude/Projects is dropped by the lowercased
  // list below.
  if (same_path(norm, claude_) || same_path(norm, codex_)) return false;
  if (path_within(norm, claude_) || path_within(norm, codex_)) {
    std::string lower = norva::lowercase(name);
    if (std::find(kAgentConfigSkip.begin(), kAgentConfigSkip.end(), lower) !=
        kAgentConfigSkip.end())
      return true;
    return name.starts_with(".");
  }
  return name.starts_with(".");
}

bool should_skip_dir(const fs::path& path, std::string_view name) {
  // Looks up and normalizes home on every call; a loop over many folders should hold one SkipRules
  // instead.
  return SkipRules().should_skip(path, name);
}

bool is_markdown(std::string_view name) {
  // A plain suffix test, so ".md" does not cover "a.mdx", which needs its own check.
  return norva::ends_with_ci(name, ".md") || norva::ends_with_ci(name, ".markdown") ||
         norva::ends_with_ci(name, ".mdx");
}

bool is_pdf(std::string_view name) { return norva::ends_with_ci(name, ".pdf"); }

int open_folder(const fs::path& path) {
  // release() passes ownership to the caller, who must close the descriptor or hand it to a
  // function that consumes it.
  return open_checked_path(path, O_RDONLY | O_DIRECTORY | O_NONBLOCK).release();
}

// O_NOFOLLOW makes the open fail when the last part of the name is a link, and O_DIRECTORY when it
// is not a folder.
constexpr int kSubfolderFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK;

int open_subfolder(int parent_fd, const char* name) {
  return ::openat(parent_fd, name, kSubfolderFlags);
}

int open_subfolder_beneath(int start_fd, const fs::path& relative) {
  return open_beneath(start_fd, relative, kSubfolderFlags);
}

std::uint64_t walk_count(const fs::path& folder, unsigned depth, const ignore::RawStore& store) {
  std::uint64_t count = 0;
  SkipRules skip;
  // A folder that cannot be opened gives 0, the same result as one without Markdown.
  count_in(open_folder(folder), folder, depth, store, skip, count);
  return count;
}

std::uint64_t walk_count_open(int fd, const fs::path& folder, unsigned depth,
                              const ignore::RawStore& store) {
  std::uint64_t count = 0;
  SkipRules skip;
  // Here the path is not opened; it only prefixes the paths given to the rules, so it must name
  // the folder behind fd.
  count_in(fd, folder, depth, store, skip, count);
  return count;
}

std::uint64_t count_markdown(const fs::path& folder) {
  // The ignore store is loaded once and used for the whole walk.
  return walk_count(folder, 0, ignore::load());
}

void walk_data_sources(const fs::path& folder, unsigned depth, const ignore::RawStore& store,
                       bool in_vault, std::size_t vault, DataSourcesOut& out) {
  SkipRules skip;
  // Adds to what out already holds, so several walks can share one result. The start folder is not
  // tested for a marker itself; the caller says whether it lies in a vault.
  scan_in(open_folder(folder), folder, depth, store, skip, in_vault, vault, out);
}

norva::Record DataSourcesOut::to_record() const {
  // Made an array explicitly, so "vaults" is an empty array when none were found.
  norva::Record list = norva::Record::array();
  for (const auto& vault : vaults) {
    norva::Record item;
    item["name"] = vault.name;
    item["noteCount"] = vault.note_count;
    list.push_back(std::move(item));
  }
  norva::Record out;
  out["markdownLoose"] = markdown_loose;
  out["markdownInVaults"] = markdown_in_vaults;
  out["pdf"] = pdf;
  out["obsidianFound"] = obsidian_found;
  out["vaultCount"] = vault_count;
  out["vaults"] = std::move(list);
  return out;
}

}  // namespace fsx

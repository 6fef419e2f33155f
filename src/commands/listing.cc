/*
 * Answers the file browser's three requests: where to start, what one folder holds, and the text
 * of one note. A path from the interface goes through check_path first, and the folder or file is
 * then read through descriptors opened from that check. A listing is gathered in one pass over the
 * folder, completed by a second pass that marks converted PDFs, and sorted last. Results stay
 * typed until to_record turns them into JSON, and the registrations at the end connect the
 * functions to their commands.
 */
#include "commands/listing.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <set>

#include "core/home.h"
#include "core/text.h"
#include "fsx/beneath.h"
#include "fsx/paths.h"
#include "fsx/walk.h"
#include "ignore/ignore.h"
#include "ipc/command.h"

namespace fsx {

namespace {

// stat follows links, so a link whose target is gone counts as missing, as does a path that cannot
// be looked up for any other reason.
bool exists_following(const fs::path& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

bool is_folder_following(const fs::path& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The filename is empty for "/", which is then shown by its whole path. Names on disk are plain
// bytes, so they are made valid UTF-8 for the interface.
std::string last_name(const fs::path& path) {
  std::string name = path.filename().native();
  return norva::lossy_utf8(name.empty() ? path.native() : name);
}

// Lowercases each name once and sorts the keys with their indexes, so the entries themselves move
// only once. The stable sort keeps names that differ only in case in the order they came.
template <typename Entry>
void sort_by_lower_name(std::vector<Entry>& entries) {
  std::vector<std::pair<std::string, std::size_t>> keys;
  keys.reserve(entries.size());
  for (std::size_t i = 0; i < entries.size(); ++i)
    keys.emplace_back(norva::lowercase(entries[i].name), i);
  std::stable_sort(keys.begin(), keys.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<Entry> sorted;
  sorted.reserve(entries.size());
  for (auto& key : keys) sorted.push_back(std::move(entries[key.second]));
  entries = std::move(sorted);
}

// Rust-like extension replacement: a leading dot alone is no extension.
fs::path with_md_extension(const fs::path& path) {
  std::string name = path.filename().native();
  auto dot = name.rfind('.');
  // "a.b.pdf" becomes "a.b.md", "a" becomes "a.md", and ".pdf" becomes ".pdf.md".
  if (dot == std::string::npos || dot == 0) {
    name += ".md";
  } else {
    name = name.substr(0, dot) + ".md";
  }
  return path.parent_path() / name;
}

}  // namespace

// Keeps the PDF's folders below "Home", without the home prefix, or below "Other", with the full
// path. The extension is replaced, so a.pdf and a.PDF in one folder share a mirror.
fs::path converted_mirror(const fs::path& pdf) {
  fs::path home_norm = normalize(norva::home());
  fs::path store = store_dir();
  fs::path out;
  if (path_within(pdf, home_norm)) {
    out = store / "Home";
    // Steps over as many parts as home has: with home /home/ann, the parts "/", "home" and "ann"
    // of /home/ann/Docs/a.pdf are passed, leaving Docs/a.pdf. Empty parts, as left by a trailing
    // slash, do not count.
    auto ip = pdf.begin();
    for (auto ir = home_norm.begin(); ir != home_norm.end() && ip != pdf.end(); ++ir) {
      if (ir->native().empty()) continue;
      ++ip;
    }
    for (; ip != pdf.end(); ++ip) {
      if (!ip->native().empty()) out /= *ip;
    }
  } else {
    out = store / "Other";
    for (const auto& part : pdf) {
      // The root must be dropped: appending "/" to a path replaces the path, and the mirror would
      // land outside the store.
      if (part.native().empty() || part == pdf.root_path() || part.native() == "/") continue;
      out /= part;
    }
  }
  return with_md_extension(out);
}

// The order of the calls to add is the order shown. A place that is missing on this machine is
// left out and is no error.
norva::Record roots_json() {
  fs::path home_dir = norva::home();
  norva::Record roots = norva::Record::array();
  auto add = [&](std::string name, const fs::path& path, std::string kind) {
    norva::Record root;
    root["name"] = std::move(name);
    root["path"] = path_text(path);
    root["kind"] = std::move(kind);
    roots.push_back(std::move(root));
  };
  if (exists_following(home_dir)) add("Home", home_dir, "home");
  struct Usual {
    const char* name;
    const char* folder;
    const char* kind;
  } usual[] = {{"Desktop", "Desktop", "desktop"},
               {"Downloads", "Downloads", "downloads"},
               {"Documents", "Documents", "documents"}};
  for (const auto& u : usual) {
    if (exists_following(home_dir / u.folder)) add(u.name, home_dir / u.folder, u.kind);
  }
  if (is_folder_following(home_dir / ".claude"))
    add("Claude config", home_dir / ".claude", "ai-config");
  if (is_folder_following(home_dir / ".codex"))
    add("Codex config", home_dir / ".codex", "ai-config");
  fs::path home_norm = normalize(home_dir);
  for (const auto& folder : scope_folders()) {
    // A chosen folder inside home is already reachable from the Home root, so only those elsewhere
    // get a root of their own.
    if (path_within(folder, home_norm) || !is_folder_following(folder)) continue;
    add(last_name(folder), folder, "location");
  }
  fs::path store = store_dir();
  if (is_folder_following(store)) add("Norva memory", store, "memory");
  norva::Record out;
  out["roots"] = std::move(roots);
  out["home"] = path_text(home_dir);
  return out;
}

// Lists the folders, notes and PDFs directly inside a folder. Ignored entries are left out unless
// include_ignored is set, and then they carry a flag, except PDFs, whose entry has none.
norva::Result<DirListing> list_dir(std::string_view path_arg, bool include_ignored) {
  auto checked = check_path(path_arg);
  if (!checked) return std::move(checked).take_error();
  const fs::path& folder = checked->normal;
  // Loaded once, so that the whole listing and the counts below it follow the same rules.
  ignore::RawStore store = ignore::load();

  // With O_DIRECTORY the path of a file fails here with "Not a directory".
  auto opened = open_checked(*checked, O_RDONLY | O_DIRECTORY | O_NONBLOCK);
  if (!opened) return std::move(opened).take_error();
  // Consumed by the listing, which keeps it open until the last entry has been looked at.
  int fd = opened->release();

  DirListing out;
  out.path = path_text(folder);
  out.name = last_name(folder);
  std::set<std::string> stems;
  SkipRules skip;
  // Runs parallel to out.pdfs and keeps the real path, since the entry holds only its text form.
  std::vector<fs::path> pdf_paths;
  // Each way out of the callback returns true, so a skipped entry does not end the listing.
  each_entry(fd, [&](const char* raw, norva::EntryKind kind) {
    if (kind == norva::EntryKind::other) return true;
    fs::path path = folder / raw;
    std::string name = norva::lossy_utf8(raw);
    if (kind == norva::EntryKind::folder) {
      // Comes before the ignore check, so include_ignored does not bring these folders back.
      if (skip.should_skip(path, name)) return true;
      bool ignored = ignore::should_ignore(store, path, true, fd);
      if (ignored && !include_ignored) return true;
      std::uint64_t count = walk_count_open(open_subfolder(fd, raw), path, 0, store);
      // A folder without notes beneath it is hidden. An ignored one gets this far only with
      // include_ignored and is shown even with a count of 0.
      if (count == 0 && !ignored) return true;
      out.folders.push_back(FolderEntry{name, path_text(path), count, ignored});
      return true;
    }
    bool markdown = is_markdown(name);
    if (!markdown && !is_pdf(name)) return true;
    bool ignored = ignore::should_ignore(store, path, false);
    if (ignored && !include_ignored) return true;
    struct stat st {};
    std::uint64_t size = 0;
    double mtime = 0;
    // If the file vanished in the meantime, it is still listed, with size and time 0.
    if (::fstatat(fd, raw, &st, AT_SYMLINK_NOFOLLOW) == 0) {
      size = static_cast<std::uint64_t>(st.st_size);
      mtime = mtime_ms(st.st_mtim);
    }
    if (markdown) {
      out.files.push_back(FileEntry{name, path_text(path), size, mtime, ignored});
      stems.insert(norva::lowercase(strip_md_ext(name)));
    } else {
      // Not decided yet: the matching note may come later in the folder's order.
      out.pdfs.push_back(PdfEntry{name, path_text(path), size, mtime, false});
      pdf_paths.push_back(path);
    }
    return true;
  });

  for (std::size_t i = 0; i < out.pdfs.size(); ++i) {
    auto& pdf = out.pdfs[i];
    std::string lower = norva::lowercase(pdf.name);
    // Cuts the four bytes of ".pdf": "a.PDF" gives "a", which matches the stem of A.md. The length
    // test keeps the subtraction from wrapping below zero.
    std::string stem = lower.size() >= 4 ? lower.substr(0, lower.size() - 4) : std::string();
    pdf.converted = stems.count(stem) > 0 || exists_following(converted_mirror(pdf_paths[i]));
  }
  // Sorting must wait until here, because the loop above pairs out.pdfs with pdf_paths by index.
  sort_by_lower_name(out.folders);
  sort_by_lower_name(out.files);
  sort_by_lower_name(out.pdfs);

  // Home and the extra roots are as far up as the browser goes, so they get no parent.
  bool top = same_path(folder, normalize(norva::home()));
  if (!top) {
    for (const auto& root : extra_roots()) {
      if (same_path(folder, root)) {
        top = true;
        break;
      }
    }
  }
  if (!top && folder.has_relative_path()) out.parent = path_text(folder.parent_path());
  return out;
}

// Opens the note by name inside an already opened folder. The whole text is returned or an error,
// never text that is not valid UTF-8.
norva::Result<FileContent> read_file(std::string_view path_arg) {
  auto checked = check_path(path_arg);
  if (!checked) return std::move(checked).take_error();
  auto target = anchor_target(*checked);
  if (!target) return std::move(target).take_error();
  int folder = target->folder.get();
  const char* name = target->name.c_str();
  struct stat st {};
  // Links are not followed, so a link at this name fails the regular file test below.
  if (::fstatat(folder, name, &st, AT_SYMLINK_NOFOLLOW) != 0)
    return norva::error(norva::io_error_text(errno));
  if (!S_ISREG(st.st_mode)) return norva::error("Not a file.");
  auto size = static_cast<std::uint64_t>(st.st_size);
  if (size > kEditorMaxBytes) {
    // Whole division: 13,000,000 bytes is reported as 12 MB.
    return norva::error("This file is too large to open in the editor (" +
                        std::to_string(size / 1'048'576) + " MB). Norva opens notes up to 12 MB.");
  }
  // O_NOFOLLOW refuses a link put in place since the check, and O_NONBLOCK keeps the open from
  // waiting should the name now be a pipe.
  int fd = ::openat(folder, name, O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return norva::error(norva::io_error_text(errno));
  struct stat opened {};
  // The file read is the file that was checked: same device and inode, still small enough.
  if (::fstat(fd, &opened) != 0 || opened.st_dev != st.st_dev || opened.st_ino != st.st_ino ||
      !S_ISREG(opened.st_mode) || static_cast<std::uint64_t>(opened.st_size) > kEditorMaxBytes) {
    ::close(fd);
    return norva::error(norva::io_error_text(ESTALE));
  }
  std::string content;
  content.reserve(static_cast<std::size_t>(opened.st_size));
  char buffer[65536];
  // Bounds memory if the file grows while being read: the content can pass the limit by at most
  // one buffer of 65,536 bytes.
  while (content.size() <= kEditorMaxBytes) {
    ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      // Saved first, since close may overwrite errno.
      int err = errno;
      ::close(fd);
      return norva::error(norva::io_error_text(err));
    }
    if (got == 0) break;
    content.append(buffer, static_cast<std::size_t>(got));
  }
  ::close(fd);
  // Checked on the whole text, because a character may be split between two reads.
  if (!norva::is_valid_utf8(content)) return norva::error("stream did not contain valid UTF-8");
  FileContent out;
  out.path = path_text(checked->normal);
  out.name = norva::lossy_utf8(checked->normal.filename().native());
  out.content = std::move(content);
  // Size and time are those of the first check, taken before the file was opened.
  out.size = size;
  out.mtime = mtime_ms(st.st_mtim);
  return out;
}

norva::Record DirListing::to_record() const {
  norva::Record folders_json = norva::Record::array();
  for (const auto& f : folders) {
    norva::Record item;
    item["name"] = f.name;
    item["path"] = f.path;
    item["count"] = f.count;
    item["ignored"] = f.ignored;
    folders_json.push_back(std::move(item));
  }
  norva::Record files_json = norva::Record::array();
  for (const auto& f : files) {
    norva::Record item;
    item["name"] = f.name;
    item["path"] = f.path;
    item["size"] = f.size;
    item["mtime"] = f.mtime;
    item["ignored"] = f.ignored;
    files_json.push_back(std::move(item));
  }
  norva::Record pdfs_json = norva::Record::array();
  for (const auto& f : pdfs) {
    norva::Record item;
    item["name"] = f.name;
    item["path"] = f.path;
    item["size"] = f.size;
    item["mtime"] = f.mtime;
    item["converted"] = f.converted;
    pdfs_json.push_back(std::move(item));
  }
  norva::Record out;
  out["path"] = path;
  out["name"] = name;
  // Written as null when there is no parent, so the key is present either way.
  out["parent"] = parent ? norva::Record(*parent) : norva::Record(nullptr);
  out["folders"] = std::move(folders_json);
  out["files"] = std::move(files_json);
  out["pdfs"] = std::move(pdfs_json);
  return out;
}

norva::Record FileContent::to_record() const {
  norva::Record out;
  out["path"] = path;
  out["name"] = name;
  out["content"] = content;
  out["size"] = size;
  out["mtime"] = mtime;
  return out;
}

namespace {

const ipc::Registration roots_registration{ipc::immediate("roots", [] { return roots_json(); })};

// The names are matched to the lambda's parameters by position. A missing includeIgnored counts as
// false.
const ipc::Registration list_dir_registration{
    ipc::task("list_dir", ipc::Runner::off_thread_typed, {"path", "includeIgnored"},
              [](std::string path, std::optional<bool> include_ignored) {
                return list_dir(path, include_ignored.value_or(false));
              })};

const ipc::Registration read_file_registration{
    ipc::task("read_file", ipc::Runner::off_thread_typed, {"path"},
              [](std::string path) { return read_file(path); })};

}  // namespace

}  // namespace fsx

/*
 * Carries out the interface's changes to notes and folders: saving, creating, moving, duplicating,
 * renaming, trashing and revealing. Saving, creating and `file_op` first pass the given path
 * through `checked`; `file_op` then stats the source once and hands it to the helper for the
 * action. New files are filled and finished as a ScratchFile and only then published under their
 * name. Successful changes clear the index cache before the reply is returned, and system failures
 * travel as errno values until they are turned into text.
 */
#include "fsx/file_ops.h"

#include <fcntl.h>
#include <gio/gio.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "fsx/fd.h"
#include "fsx/listing.h"
#include "fsx/paths.h"
#include "fsx/replace.h"
#include "fsx/text.h"
#include "fsx/walk.h"
#include "index/index.h"
#include "ipc/command.h"
#include "preview/launcher.h"

namespace fsx {

namespace fs = std::filesystem;
using norva::Json;
using norva::Record;
using norva::Result;

namespace {

constexpr std::string_view kExists = "A file or folder with that name already exists.";
constexpr std::string_view kExistsThere = "A file or folder with that name already exists there.";
constexpr std::string_view kOutside = "Path is outside your home folder and your memory locations.";

std::string sys_text(int error_number) { return io_error_text(error_number); }

norva::Error sys_error(int error_number) { return norva::error(sys_text(error_number)); }

// The memory locations' check; a path with a NUL byte could name another file to the kernel
// than the one checked, so it never gets that far.
Result<fs::path> checked(std::string_view path) {
  if (path.find('\0') != std::string_view::npos) return norva::error(std::string(kOutside));
  return safe_path(path);
}

// Follows links, so a dangling link counts as absent here, as does a path that stat fails on for
// another reason. That is why callers also handle the EEXIST of the later rename or publish.
bool present(const fs::path& path, struct stat* st = nullptr) {
  struct stat local {};
  return ::stat(path.c_str(), st ? st : &local) == 0;
}

// A name for one entry: trimmed, separators turned into dashes.
Result<std::string> clean_name(std::string_view raw) {
  std::string name(trim_ws(raw));
  if (name.empty()) return norva::error("Name required.");
  // A separator left in would let the name reach another folder, and in std::filesystem `folder /
  // "/x"` is just "/x". For example " a/b " ends up as "a-b".
  for (auto& c : name) {
    if (c == '/' || c == '\\') c = '-';
  }
  return name;
}

// An empty folder, which parent_path gives for a bare name, means the working folder. Callers read
// errno once `valid()` fails, so put no other system call in between.
Fd folder_for_writing(const fs::path& folder) {
  return Fd(::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
}

// Renames without ever replacing what is at the target.
int rename_no_replace(const fs::path& from, const fs::path& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
  // EINVAL and ENOSYS can mean that the filesystem or the kernel lacks RENAME_NOREPLACE, so these
  // two fall through to a look followed by a plain rename. Other errors, EEXIST included, are
  // final.
  if (errno != EINVAL && errno != ENOSYS) return errno;
  struct stat st {};
  // lstat sees the link itself, so a dangling link counts as taken although `present` misses it.
  if (::lstat(to.c_str(), &st) == 0) return EEXIST;
  return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

Json name_json(const fs::path& path) { return path.filename().native(); }

// Shared success reply of the four actions. A null name means there is no new name to report: the
// entry stayed where it was or went to the trash.
Result<Record> op_result(const fs::path& path, Json name) {
  norva::index::clear_cache();
  Record out;
  out["path"] = path.native();
  out["name"] = std::move(name);
  out["ok"] = true;
  return out;
}

Result<Record> move_entry(const fs::path& source, const std::optional<std::string>& dir) {
  // A missing `dir` becomes empty text, which the check answers with "path required".
  fs::path destination = NORVA_TRY(checked(dir.value_or("")));
  struct stat st {};
  if (::stat(destination.c_str(), &st) != 0) return sys_error(errno);
  if (!S_ISDIR(st.st_mode)) return norva::error("Destination is not a folder.");
  // The joined path is checked again because an entry of that name in the destination may be a
  // link that leads out of the memory locations.
  fs::path target = NORVA_TRY(checked((destination / source.filename()).native()));
  // Moving an entry into the folder it is already in succeeds without a rename. Without this test
  // `present` would find the source itself and report a clash.
  if (same_path(target, source)) return op_result(source, nullptr);
  if (present(target)) return norva::error(std::string(kExistsThere));
  if (int err = rename_no_replace(source, target)) {
    if (err == EEXIST) return norva::error(std::string(kExistsThere));
    return sys_error(err);
  }
  return op_result(target, name_json(target));
}

// Copies the bytes once into a scratch file and then tries names until one is free, so a clash
// costs another publish and not another copy. A source that is a link is read from where it leads,
// but the copy lands beside the link and is named after it.
Result<Record> duplicate_entry(const fs::path& source, const struct stat& st) {
  if (S_ISDIR(st.st_mode)) return norva::error("Only files can be duplicated.");
  fs::path folder = source.parent_path();
  std::string stem = source.stem().native();
  std::string suffix = source.extension().native();

  // O_NONBLOCK keeps the open from waiting on a FIFO that has no writer. The flag is taken off
  // again once fstat on this same descriptor shows a regular file.
  int fd = ::open(source.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return sys_error(errno);
  struct stat opened {};
  if (::fstat(fd, &opened) != 0) {
    // close may change errno, so the fstat error is saved first.
    int err = errno;
    ::close(fd);
    return sys_error(err);
  }
  if (!S_ISREG(opened.st_mode)) {
    ::close(fd);
    return norva::error(
        "the source path is neither a regular file nor a symlink to a regular file");
  }
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  Fd source_fd(fd);
  Fd folder_fd = folder_for_writing(folder);
  if (!folder_fd.valid()) return sys_error(errno);
  ScratchFile copy;
  // Each following step runs only while `err` is 0, so the first failure is the one reported.
  int err = copy.create(folder_fd.get(), source.filename().native(), 0666);
  // fchmod is not cut by the umask, so the copy gets the source's permission bits exactly; the
  // mask drops set-user-ID, set-group-ID and sticky.
  if (!err && ::fchmod(copy.fd(), opened.st_mode & 0777) != 0) err = errno;
  if (!err) err = copy.copy_from(source_fd.get());
  if (!err) err = copy.finish();
  if (err) return sys_error(err);

  for (std::uint64_t number = 1;; ++number) {
    // For "plan.md" the names run "plan copy.md", "plan copy 2.md", "plan copy 3.md". Only the
    // last ending is split off, so "a.tar.gz" gives "a.tar copy.gz".
    std::string name = stem + " copy" + (number == 1 ? "" : " " + std::to_string(number)) + suffix;
    fs::path candidate = folder / name;
    if (present(candidate)) continue;
    candidate = NORVA_TRY(checked(candidate.native()));
    err = copy.publish_new(candidate.filename().native());
    if (err == EEXIST) continue;  // taken since the look: the next number
    if (err != 0) return sys_error(err);
    return op_result(candidate, name_json(candidate));
  }
}

// Folders take the cleaned name as typed, and so does a file whose new name is already Markdown.
// Other files keep their ending: "a.txt" renamed to "b" or "b.txt" gives "b.txt", renamed to
// "b.pdf" gives "b.pdf.txt", and a source without an ending gets ".md".
Result<Record> rename_entry(const fs::path& source, const struct stat& st,
                            const std::optional<std::string>& new_name) {
  std::string name = NORVA_TRY(clean_name(new_name.value_or("")));
  if (!S_ISDIR(st.st_mode) && !is_markdown(name)) {
    std::string suffix = source.extension().native();
    if (suffix.empty()) suffix = ".md";
    // The bytes are compared exactly, so "b.TXT" for a ".txt" source becomes "b.TXT.txt". The size
    // test must come first, or the subtraction would wrap for a short name.
    bool has = name.size() >= suffix.size() &&
               name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0;
    if (!has) name += suffix;
  }
  fs::path target = NORVA_TRY(checked((source.parent_path() / name).native()));
  if (same_path(target, source)) return op_result(source, nullptr);
  if (present(target)) return norva::error(std::string(kExists));
  if (int err = rename_no_replace(source, target)) {
    if (err == EEXIST) return norva::error(std::string(kExists));
    return sys_error(err);
  }
  return op_result(target, name_json(target));
}

Result<Record> trash_entry(const fs::path& source) {
  GFile* file = g_file_new_for_path(source.c_str());
  GError* error = nullptr;
  gboolean trashed = g_file_trash(file, nullptr, &error);
  g_object_unref(file);
  if (!trashed) {
    // The message belongs to the GError, so it is copied before g_error_free releases it.
    std::string text =
        error && error->message ? error->message : "The file could not be moved to the Trash.";
    if (error) g_error_free(error);
    return norva::error(text);
  }
  return op_result(source, nullptr);
}

// Reads an optional text field of a record argument: absent or null is none.
Result<std::optional<std::string>> optional_text(const Json& json, const char* key) {
  auto it = json.find(key);
  if (it == json.end() || it->is_null()) return std::optional<std::string>();
  if (!it->is_string()) return norva::error(ipc::type_mismatch(*it, "a string"));
  return std::optional<std::string>(it->get<std::string>());
}

// Unlike in `optional_text`, a null value here is a type mismatch and not an absent field.
Result<std::string> required_text(const Json& json, const char* key) {
  auto it = json.find(key);
  if (it == json.end()) return norva::error(std::string("missing field `") + key + "`");
  if (!it->is_string()) return norva::error(ipc::type_mismatch(*it, "a string"));
  return it->get<std::string>();
}

}  // namespace

// The first bad field ends the parse, so when `dir` and `name` are both missing the error names
// `dir`.
Result<CreateArgs> CreateArgs::from_json(const Json& json) {
  CreateArgs args;
  args.dir = NORVA_TRY(required_text(json, "dir"));
  args.name = NORVA_TRY(required_text(json, "name"));
  args.type = NORVA_TRY(optional_text(json, "type"));
  args.content = NORVA_TRY(optional_text(json, "content"));
  return args;
}

Result<FileOpArgs> FileOpArgs::from_json(const Json& json) {
  FileOpArgs args;
  args.action = NORVA_TRY(required_text(json, "action"));
  args.path = NORVA_TRY(required_text(json, "path"));
  args.name = NORVA_TRY(optional_text(json, "name"));
  args.dir = NORVA_TRY(optional_text(json, "dir"));
  return args;
}

// The reply carries the checked path, not the link's target, and a size and time read back after
// the replacement.
Result<Record> write_file(std::string_view path, std::string_view content) {
  fs::path checked_path = NORVA_TRY(checked(path));
  // A note reached through a link is saved where the link points, and the link stays a link.
  fs::path target = checked_path;
  struct stat link_st {};
  // This looks at the last component only; links among the parent folders are followed by the
  // system as usual. `checked` returns the path with its links unresolved, which is why a link can
  // still be seen here.
  if (::lstat(checked_path.c_str(), &link_st) == 0 && S_ISLNK(link_st.st_mode)) {
    if (char* resolved = ::realpath(checked_path.c_str(), nullptr)) {
      target = resolved;
      // realpath with a null buffer allocates its result, and the caller has to free it.
      std::free(resolved);
    }
  }
  struct stat old {};
  bool had = ::stat(target.c_str(), &old) == 0;
  if (had && S_ISDIR(old.st_mode)) return sys_error(EISDIR);

  if (auto replaced = replace_file(target, content, FileMode::keep()); !replaced)
    return std::move(replaced).take_error();

  struct stat now {};
  if (::stat(checked_path.c_str(), &now) != 0) return sys_error(errno);
  norva::index::clear_cache();
  Record out;
  out["path"] = checked_path.native();
  out["size"] = static_cast<std::uint64_t>(now.st_size);
  out["mtime"] = mtime_ms(now.st_mtim);
  out["ok"] = true;
  return out;
}

// Only the exact type "folder" makes a folder; another type, or none, makes a file. Missing parent
// folders are not created: opening the parent or mkdir fails, and that error is returned.
Result<Record> create_entry(const CreateArgs& args) {
  fs::path dir = NORVA_TRY(checked(args.dir));
  bool folder = args.type && *args.type == "folder";
  std::string name = NORVA_TRY(clean_name(args.name));
  fs::path path;
  if (!folder) {
    if (!is_markdown(name)) name += ".md";
    path = NORVA_TRY(checked((dir / name).native()));
    if (present(path)) return norva::error(std::string(kExists));
    // Content that is present but empty gives an empty file. Only absent content gets the heading:
    // "Plan" becomes "Plan.md" holding "# Plan" and a blank line.
    std::string text = args.content ? *args.content : "# " + strip_md_ext(name) + "\n\n";
    Fd folder_fd = folder_for_writing(path.parent_path());
    if (!folder_fd.valid()) return sys_error(errno);
    ScratchFile scratch;
    int err = scratch.create(folder_fd.get(), path.filename().native(), 0666);
    if (!err) err = scratch.write(text);
    if (!err) err = scratch.finish();
    if (!err) err = scratch.publish_new(path.filename().native());
    // A name taken after the look above shows up only here and gets the same message.
    if (err == EEXIST) return norva::error(std::string(kExists));
    if (err) return sys_error(err);
  } else {
    path = NORVA_TRY(checked((dir / name).native()));
    if (::mkdir(path.c_str(), 0777) != 0) {
      if (errno == EEXIST) return norva::error(std::string(kExists));
      return sys_error(errno);
    }
  }
  norva::index::clear_cache();
  Record out;
  out["path"] = path.native();
  out["type"] = folder ? "folder" : "file";
  out["name"] = name;
  out["ok"] = true;
  return out;
}

Result<Record> file_op(const FileOpArgs& args) {
  fs::path source = NORVA_TRY(checked(args.path));
  struct stat st {};
  // Runs before the action is looked at, so a missing source gives the system's error even for an
  // unknown action. stat follows links, so the helpers see a link to a folder as a folder, while a
  // rename acts on the link itself.
  if (::stat(source.c_str(), &st) != 0) return sys_error(errno);
  if (args.action == "move") return move_entry(source, args.dir);
  if (args.action == "duplicate") return duplicate_entry(source, st);
  if (args.action == "rename") return rename_entry(source, st, args.name);
  if (args.action == "delete") return trash_entry(source);
  return norva::error("Unknown action.");
}

// Failures are part of the reply here, as `ok` false with an `error`, instead of a Result error.
// The launcher gets the canonical path, while `revealed` repeats the path as it was given.
Json reveal_path(std::string_view path) {
  if (path.find('\0') != std::string_view::npos)
    return Json{{"error", sys_text(EINVAL)}, {"ok", false}};
  char* resolved = ::realpath(std::string(path).c_str(), nullptr);
  if (!resolved) return Json{{"error", sys_text(errno)}, {"ok", false}};
  fs::path canonical(resolved);
  std::free(resolved);
  auto shown = preview::reveal(canonical);
  if (!shown) return Json{{"error", shown.error()}, {"ok", false}};
  return Json{{"ok", true}, {"revealed", std::string(path)}};
}

namespace {

// The quoted names stand in the order of the lambda's parameters. Both are strings, so swapping
// them would still compile.
const ipc::Registration write_file_command{ipc::immediate(
    "write_file", {"path", "content"},
    [](std::string path, std::string content) { return write_file(path, content); })};

const ipc::Registration create_entry_command{
    ipc::immediate("create_entry", {"args"}, [](CreateArgs args) { return create_entry(args); })};

const ipc::Registration file_op_command{
    ipc::immediate("file_op", {"args"}, [](FileOpArgs args) { return file_op(args); })};

const ipc::Registration reveal_path_command{
    ipc::immediate("reveal_path", {"path"}, [](std::string path) { return reveal_path(path); })};

}  // namespace

}  // namespace fsx

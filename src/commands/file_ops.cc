/*
 * Saves, creates, moves, renames, duplicates, trashes and reveals entries, and registers four
 * commands that call these functions. A file action first resolves its path into a Source holding
 * open folder descriptors, and the chosen action then works by name inside those folders instead
 * of walking the path again. New notes and copies are filled in a scratch file and given their
 * final name only once complete. Each change that succeeds clears the index cache before its
 * record is returned.
 */
#include "commands/file_ops.h"

#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "commands/listing.h"
#include "core/fd.h"
#include "core/replace.h"
#include "core/text.h"
#include "fsx/beneath.h"
#include "fsx/paths.h"
#include "fsx/trash.h"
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

std::string sys_text(int error_number) { return norva::io_error_text(error_number); }

norva::Error sys_error(int error_number) { return norva::error(sys_text(error_number)); }

// Whether anything (a link included) has that name in the folder.
bool present_at(int folder, const std::string& name) {
  // Not following links makes a dangling link count as present. Any failed call reads as absent,
  // so the answer is a first look and not a guarantee.
  struct stat st {};
  return ::fstatat(folder, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
}

// The entry a file action works on, held by descriptors: where its path leads (for its bytes and
// type) and the entry as named (for rename, move and the Trash), the same place unless the name is
// a link.
struct Source {
  CheckedPath path;
  // Supplies the bytes and the type; duplicate reads through this one.
  Anchored target;
  // The name that move, rename and the Trash act on, so with a link it is the link that changes
  // place and not the file behind it.
  Anchored entry;
  struct stat st {};  // of the target
};

// Runs before the action word is looked at, so a missing source is reported as such even when the
// action is unknown.
Result<Source> open_source(std::string_view text) {
  Source source;
  source.path = NORVA_TRY(check_path(text));
  source.target = NORVA_TRY(anchor_target(source.path));
  Anchored& target = source.target;
  // The name is already resolved, so it is looked up without following links: st describes exactly
  // the anchored name.
  if (::fstatat(target.folder.get(), target.name.c_str(), &source.st, AT_SYMLINK_NOFOLLOW) != 0)
    return sys_error(errno);
  // Whether the name is a link only picks the folder; either way the entry is reached through a
  // descriptor opened below a memory location.
  struct stat named {};
  if (::lstat(source.path.normal.c_str(), &named) == 0 && S_ISLNK(named.st_mode)) {
    source.entry = NORVA_TRY(anchor_entry(source.path));
  } else {
    // Each Anchored holds a descriptor of its own, so the shared folder is duplicated here. The
    // duplicate is closed on exec, so programs started later do not inherit it.
    source.entry.folder.reset(::fcntl(target.folder.get(), F_DUPFD_CLOEXEC, 0));
    if (!source.entry.folder.valid()) return sys_error(errno);
    source.entry.name = target.name;
    source.entry.folder_path = target.folder_path;
  }
  return source;
}

// A name for one entry: trimmed, separators turned into dashes.
Result<std::string> clean_name(std::string_view raw) {
  // Trimming comes before the empty check, so a name of blanks only is refused as missing.
  std::string name(norva::trim_ws(raw));
  if (name.empty()) return norva::error("Name required.");
  for (auto& c : name) {
    // Keeps the name a single path component: "Q3/plan" becomes "Q3-plan" instead of naming a file
    // inside a folder Q3.
    if (c == '/' || c == '\\') c = '-';
  }
  return name;
}

// Renames without ever replacing what is at the target.
int rename_no_replace(int from_folder, const std::string& from, int to_folder,
                      const std::string& to) {
  // The kernel checks and renames in one step here. The function returns 0 or an errno value, and
  // callers give EEXIST their own wording.
  if (::renameat2(from_folder, from.c_str(), to_folder, to.c_str(), RENAME_NOREPLACE) == 0)
    return 0;
  // These two errors can mean that the kernel or filesystem lacks the no-replace rename, so a look
  // and a plain rename follow. EINVAL also comes from moving a folder into itself; the plain
  // rename then fails with EINVAL again and that is what the caller sees.
  if (errno != EINVAL && errno != ENOSYS) return errno;
  if (present_at(to_folder, to)) return EEXIST;
  return ::renameat(from_folder, from.c_str(), to_folder, to.c_str()) == 0 ? 0 : errno;
}

Json name_json(const fs::path& path) { return path.filename().native(); }

// Common ending of the four file actions. A null name tells the caller that the entry has no new
// name: it stayed where it was or went to the Trash.
Result<Record> op_result(const fs::path& path, Json name) {
  norva::index::clear_cache();
  Record out;
  out["path"] = path.native();
  out["name"] = std::move(name);
  out["ok"] = true;
  return out;
}

Result<Record> move_entry(const Source& from, const std::optional<std::string>& dir) {
  const CheckedPath& source = from.path;
  // An absent folder is passed on as an empty path, which the check refuses.
  CheckedPath destination = NORVA_TRY(check_path(dir.value_or("")));
  // O_PATH needs no read permission on the folder; the descriptor serves only for the type check
  // and as the place to rename into.
  norva::Fd into = NORVA_TRY(open_checked(destination, O_PATH));
  struct stat st {};
  if (::fstat(into.get(), &st) != 0) return sys_error(errno);
  if (!S_ISDIR(st.st_mode)) return norva::error("Destination is not a folder.");
  std::string name = source.normal.filename().native();
  CheckedPath target = NORVA_TRY(check_path((destination.normal / name).native()));
  if (same_path(target.normal, source.normal)) return op_result(source.normal, nullptr);
  if (present_at(into.get(), name)) return norva::error(std::string(kExistsThere));
  const Anchored& entry = from.entry;
  if (int err = rename_no_replace(entry.folder.get(), entry.name, into.get(), name)) {
    // The name can be taken between the look above and the rename, so the same message is needed
    // here.
    if (err == EEXIST) return norva::error(std::string(kExistsThere));
    return sys_error(err);
  }
  return op_result(target.normal, name_json(target.normal));
}

Result<Record> duplicate_entry(const Source& from) {
  const CheckedPath& source = from.path;
  if (S_ISDIR(from.st.st_mode)) return norva::error("Only files can be duplicated.");
  fs::path folder = source.normal.parent_path();
  // Only the last extension is split off: "report.pdf" gives "report" and ".pdf", while "Makefile"
  // gives an empty suffix.
  std::string stem = source.normal.stem().native();
  std::string suffix = source.normal.extension().native();

  // The copy is made beside the entry as named; its bytes come from where the entry leads.
  const Anchored& entry = from.entry;
  const Anchored& target = from.target;
  // O_NONBLOCK keeps the open from waiting when the name is a pipe without a writer, and
  // O_NOFOLLOW refuses a link that has taken the name meanwhile. The flag is cleared again once
  // the file is known to be regular.
  norva::Fd bytes(::openat(target.folder.get(), target.name.c_str(),
                           O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
  if (!bytes.valid()) return sys_error(errno);
  // Asks the open descriptor, since the name may have come to mean something else after
  // open_source looked at it.
  struct stat opened {};
  if (::fstat(bytes.get(), &opened) != 0) return sys_error(errno);
  if (!S_ISREG(opened.st_mode)) {
    return norva::error(
        "the source path is neither a regular file nor a symlink to a regular file");
  }
  ::fcntl(bytes.get(), F_SETFL, ::fcntl(bytes.get(), F_GETFL) & ~O_NONBLOCK);
  norva::ScratchFile copy;
  // From here each step runs only if the ones before it succeeded, so err holds the first failure.
  int err = copy.create(entry.folder.get(), entry.name, 0666);
  // The mode given at creation is subject to the umask, so the permission bits are set again
  // explicitly. The mask 0777 leaves out the setuid, setgid and sticky bits.
  if (!err && ::fchmod(copy.fd(), opened.st_mode & 0777) != 0) err = errno;
  if (!err) err = copy.copy_from(bytes.get());
  if (!err) err = copy.finish();
  if (err) return sys_error(err);

  // Tries "report copy.pdf", then "report copy 2.pdf", "report copy 3.pdf" and so on. The bytes
  // are copied once, before the loop; a taken name costs only another attempt at publishing.
  for (std::uint64_t number = 1;; ++number) {
    std::string name = stem + " copy" + (number == 1 ? "" : " " + std::to_string(number)) + suffix;
    if (present_at(entry.folder.get(), name)) continue;
    CheckedPath candidate = NORVA_TRY(check_path((folder / name).native()));
    err = copy.publish_new(name);
    if (err == EEXIST) continue;  // taken since the look: the next number
    if (err != 0) return sys_error(err);
    return op_result(candidate.normal, name_json(candidate.normal));
  }
}

Result<Record> rename_entry(const Source& from, const std::optional<std::string>& new_name) {
  const CheckedPath& source = from.path;
  const struct stat& st = from.st;
  std::string name = NORVA_TRY(clean_name(new_name.value_or("")));
  // A file keeps its kind unless the new name is a markdown one. For plan.xlsx, "Budget" becomes
  // "Budget.xlsx", "Budget.xlsx" stays and "Budget.md" is accepted; a file without an extension
  // gets ".md". Folders take the name as typed.
  if (!S_ISDIR(st.st_mode) && !is_markdown(name)) {
    std::string suffix = source.normal.extension().native();
    if (suffix.empty()) suffix = ".md";
    // The length is compared first so that the subtraction cannot wrap below zero for a short
    // name.
    bool has = name.size() >= suffix.size() &&
               name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0;
    if (!has) name += suffix;
  }
  CheckedPath target = NORVA_TRY(check_path((source.normal.parent_path() / name).native()));
  // As in move_entry, an unchanged name has to be caught before the presence look finds the entry
  // itself.
  if (same_path(target.normal, source.normal)) return op_result(source.normal, nullptr);
  const Anchored& entry = from.entry;
  std::string new_entry = target.normal.filename().native();
  if (present_at(entry.folder.get(), new_entry)) return norva::error(std::string(kExists));
  if (int err = rename_no_replace(entry.folder.get(), entry.name, entry.folder.get(), new_entry)) {
    if (err == EEXIST) return norva::error(std::string(kExists));
    return sys_error(err);
  }
  return op_result(target.normal, name_json(target.normal));
}

Result<Record> trash_entry(const Source& from) {
  const Anchored& entry = from.entry;
  auto trashed =
      trash_entry_at(entry.folder.get(), entry.folder_path, entry.name, from.path.normal);
  if (!trashed) return std::move(trashed).take_error();
  return op_result(from.path.normal, nullptr);
}

// Reads an optional text field of a record argument: absent or null is none.
Result<std::optional<std::string>> optional_text(const Json& json, const char* key) {
  auto it = json.find(key);
  if (it == json.end() || it->is_null()) return std::optional<std::string>();
  if (!it->is_string()) return norva::error(ipc::type_mismatch(*it, "a string"));
  return std::optional<std::string>(it->get<std::string>());
}

// Unlike optional_text, null is a type error here; only an absent key counts as a missing field.
Result<std::string> required_text(const Json& json, const char* key) {
  auto it = json.find(key);
  if (it == json.end()) return norva::error(std::string("missing field `") + key + "`");
  if (!it->is_string()) return norva::error(ipc::type_mismatch(*it, "a string"));
  return it->get<std::string>();
}

}  // namespace

// Fields are read in this order and the first bad one decides the error. Unknown keys are ignored.
Result<CreateArgs> CreateArgs::from_json(const Json& json) {
  CreateArgs args;
  args.dir = NORVA_TRY(required_text(json, "dir"));
  args.name = NORVA_TRY(required_text(json, "name"));
  args.type = NORVA_TRY(optional_text(json, "type"));
  args.content = NORVA_TRY(optional_text(json, "content"));
  return args;
}

// Only the shape is checked here. Whether the action is known, and whether it needs name or dir,
// is settled later by file_op and the action itself.
Result<FileOpArgs> FileOpArgs::from_json(const Json& json) {
  FileOpArgs args;
  args.action = NORVA_TRY(required_text(json, "action"));
  args.path = NORVA_TRY(required_text(json, "path"));
  args.name = NORVA_TRY(optional_text(json, "name"));
  args.dir = NORVA_TRY(optional_text(json, "dir"));
  return args;
}

Result<Record> write_file(std::string_view path, std::string_view content) {
  CheckedPath checked_path = NORVA_TRY(check_path(path));
  // A note reached through a link is saved where the link points, and the link stays a link.
  Anchored target = NORVA_TRY(anchor_target(checked_path));
  int folder = target.folder.get();
  struct stat old {};
  // A failed look is no error at this point, because the note may not exist yet.
  if (::fstatat(folder, target.name.c_str(), &old, AT_SYMLINK_NOFOLLOW) == 0 &&
      S_ISDIR(old.st_mode))
    return sys_error(EISDIR);

  if (auto replaced = norva::replace_file_at(folder, target.name, content, norva::FileMode::keep());
      !replaced)
    return std::move(replaced).take_error();

  // Looked up again after the replacement, so the size and time returned are those of the new
  // content.
  struct stat now {};
  if (::fstatat(folder, target.name.c_str(), &now, AT_SYMLINK_NOFOLLOW) != 0)
    return sys_error(errno);
  norva::index::clear_cache();
  Record out;
  out["path"] = checked_path.normal.native();
  out["size"] = static_cast<std::uint64_t>(now.st_size);
  out["mtime"] = mtime_ms(now.st_mtim);
  out["ok"] = true;
  return out;
}

Result<Record> create_entry(const CreateArgs& args) {
  CheckedPath dir = NORVA_TRY(check_path(args.dir));
  // Any type other than "folder", or none, makes a note.
  bool folder = args.type && *args.type == "folder";
  std::string name = NORVA_TRY(clean_name(args.name));
  // "data.txt" becomes "data.txt.md", while "notes.MD" already counts as markdown and stays.
  if (!folder && !is_markdown(name)) name += ".md";
  CheckedPath path = NORVA_TRY(check_path((dir.normal / name).native()));
  Anchored place = NORVA_TRY(anchor_target(path));
  if (!folder) {
    if (present_at(place.folder.get(), place.name)) return norva::error(std::string(kExists));
    // Only absent content gets the heading; an empty string given by the caller makes an empty
    // note.
    std::string text = args.content ? *args.content : "# " + strip_md_ext(name) + "\n\n";
    norva::ScratchFile scratch;
    int err = scratch.create(place.folder.get(), place.name, 0666);
    if (!err) err = scratch.write(text);
    if (!err) err = scratch.finish();
    if (!err) err = scratch.publish_new(place.name);
    if (err == EEXIST) return norva::error(std::string(kExists));
    if (err) return sys_error(err);
  } else if (::mkdirat(place.folder.get(), place.name.c_str(), 0777) != 0) {
    // mkdirat itself fails on a taken name, so folders need no presence look beforehand.
    if (errno == EEXIST) return norva::error(std::string(kExists));
    return sys_error(errno);
  }
  norva::index::clear_cache();
  Record out;
  out["path"] = path.normal.native();
  out["type"] = folder ? "folder" : "file";
  out["name"] = name;
  out["ok"] = true;
  return out;
}

Result<Record> file_op(const FileOpArgs& args) {
  Source source = NORVA_TRY(open_source(args.path));
  // Action words are matched exactly, including case.
  if (args.action == "move") return move_entry(source, args.dir);
  if (args.action == "duplicate") return duplicate_entry(source);
  if (args.action == "rename") return rename_entry(source, args.name);
  if (args.action == "delete") return trash_entry(source);
  return norva::error("Unknown action.");
}

Json reveal_path(std::string_view path) {
  // A NUL byte would end the C string early and make realpath resolve a shorter path than the one
  // given.
  if (path.find('\0') != std::string_view::npos)
    return Json{{"error", sys_text(EINVAL)}, {"ok", false}};
  // With a null buffer realpath allocates the result, which has to be freed once it is copied.
  char* resolved = ::realpath(std::string(path).c_str(), nullptr);
  if (!resolved) return Json{{"error", sys_text(errno)}, {"ok", false}};
  fs::path canonical(resolved);
  std::free(resolved);
  auto shown = preview::reveal(canonical);
  if (!shown) return Json{{"error", shown.error()}, {"ok", false}};
  // Returns the path as the caller wrote it, not the resolved one.
  return Json{{"ok", true}, {"revealed", std::string(path)}};
}

namespace {

// These objects are built during static initialization. The keys listed stand in the same order as
// the lambda's parameters.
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

#include "fsx/trash.h"

#include <fcntl.h>
#include <glib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>
#include <string>

#include "core/fd.h"
#include "core/text.h"

namespace fsx {

namespace fs = std::filesystem;

namespace {

// The two folders of a Trash, and what its entries' original paths are relative to.
struct TrashFolder {
  norva::Fd files;
  norva::Fd info;
  bool in_home = false;
  fs::path top;  // the mount's top folder, for a Trash there
};

norva::Error error_of(int err) { return norva::error(norva::io_error_text(err)); }

// "name", then "name.2.ext"-style names (the number before the first dot), as the desktop does.
std::string numbered(const std::string& name, int id) {
  if (id == 1) return name;
  auto dot = name.find('.');
  if (dot == std::string::npos) return name + "." + std::to_string(id);
  return name.substr(0, dot) + "." + std::to_string(id) + name.substr(dot);
}

std::string deletion_date() {
  std::time_t now = std::time(nullptr);
  struct tm local {};
  ::localtime_r(&now, &local);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &local);
  return text;
}

bool owned_by_user(int fd) {
  struct stat st {};
  return ::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::getuid();
}

// files/ and info/ inside an opened Trash folder, made 0700 when missing.
int open_parts(int trash_fd, TrashFolder& out) {
  struct Part {
    const char* name;
    norva::Fd* fd;
  } parts[] = {{"files", &out.files}, {"info", &out.info}};
  for (auto& part : parts) {
    if (::mkdirat(trash_fd, part.name, 0700) != 0 && errno != EEXIST) return errno;
    int fd = ::openat(trash_fd, part.name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return errno;
    part.fd->reset(fd);
  }
  return 0;
}

// The home Trash where GLib keeps it; EXDEV when the entry lives on another device.
int home_trash(dev_t device, TrashFolder& out) {
  fs::path dir = fs::path(g_get_user_data_dir()) / "Trash";
  if (g_mkdir_with_parents(dir.c_str(), 0700) != 0) return errno;
  norva::Fd trash(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!trash.valid()) return errno;
  struct stat st {};
  if (::fstat(trash.get(), &st) != 0) return errno;
  if (st.st_dev != device) return EXDEV;
  out.in_home = true;
  return open_parts(trash.get(), out);
}

// The Trash at the top of the entry's mount, found by climbing from the entry's folder while the
// device stays the same: "<top>/.Trash/<uid>" when the top holds a sticky ".Trash" folder, else
// "<top>/.Trash-<uid>", made 0700 when missing and used only when it is the user's own.
int mount_trash(int folder_fd, const fs::path& folder_path, dev_t device, TrashFolder& out) {
  norva::Fd top(::openat(folder_fd, ".", O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (!top.valid()) return errno;
  fs::path top_path = folder_path;
  while (top_path.has_relative_path()) {
    norva::Fd parent(::openat(top.get(), "..", O_PATH | O_DIRECTORY | O_CLOEXEC));
    struct stat st {};
    if (!parent.valid() || ::fstat(parent.get(), &st) != 0 || st.st_dev != device) break;
    top = std::move(parent);
    top_path = top_path.parent_path();
  }
  out.top = top_path;
  std::string uid = std::to_string(::getuid());
  struct stat shared {};
  if (::fstatat(top.get(), ".Trash", &shared, AT_SYMLINK_NOFOLLOW) == 0 &&
      S_ISDIR(shared.st_mode) && (shared.st_mode & S_ISVTX)) {
    norva::Fd admin(::openat(top.get(), ".Trash", O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (admin.valid()) {
      ::mkdirat(admin.get(), uid.c_str(), 0700);
      norva::Fd mine(
          ::openat(admin.get(), uid.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
      if (mine.valid() && owned_by_user(mine.get())) return open_parts(mine.get(), out);
    }
  }
  std::string own = ".Trash-" + uid;
  if (::mkdirat(top.get(), own.c_str(), 0700) != 0 && errno != EEXIST) return errno;
  norva::Fd mine(::openat(top.get(), own.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!mine.valid()) return errno;
  if (!owned_by_user(mine.get())) return EPERM;
  return open_parts(mine.get(), out);
}

// Renames without replacing what is there; a file system without the no-replace flag gets a look
// first (the Trash is the user's own, so nobody else races for the name).
int rename_no_replace(int from_fd, const std::string& from, int to_fd, const std::string& to) {
  if (::renameat2(from_fd, from.c_str(), to_fd, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS) return errno;
  struct stat st {};
  if (::fstatat(to_fd, to.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) return EEXIST;
  return ::renameat(from_fd, from.c_str(), to_fd, to.c_str()) == 0 ? 0 : errno;
}

}  // namespace

norva::Result<void> trash_entry_at(int folder_fd, const fs::path& folder_path,
                                   std::string_view name, const fs::path& shown) {
  std::string entry(name);
  struct stat st {};
  if (::fstatat(folder_fd, entry.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return error_of(errno);
  TrashFolder trash;
  int err = home_trash(st.st_dev, trash);
  if (err == EXDEV) {
    trash = TrashFolder{};
    err = mount_trash(folder_fd, folder_path, st.st_dev, trash);
  }
  if (err) return error_of(err);

  std::string original =
      trash.in_home ? shown.native() : (folder_path / entry).lexically_relative(trash.top).native();
  gchar* escaped = g_uri_escape_string(original.c_str(), "/", FALSE);
  std::string info =
      "[Trash Info]\nPath=" + std::string(escaped) + "\nDeletionDate=" + deletion_date() + "\n";
  g_free(escaped);

  for (int id = 1; id < 10000; ++id) {
    std::string trashed = numbered(entry, id);
    std::string info_name = trashed + ".trashinfo";
    int fd = ::openat(trash.info.get(), info_name.c_str(),
                      O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0 && errno == EEXIST) continue;
    if (fd < 0) return error_of(errno);
    err = norva::write_all(fd, info);
    if (::close(fd) != 0 && !err) err = errno;
    if (!err) {
      err = rename_no_replace(folder_fd, entry, trash.files.get(), trashed);
      if (!err) return {};
    }
    ::unlinkat(trash.info.get(), info_name.c_str(), 0);
    if (err != EEXIST) return error_of(err);
  }
  return error_of(EEXIST);
}

}  // namespace fsx

#include "fsx/beneath.h"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "core/text.h"

namespace fsx {

namespace fs = std::filesystem;

namespace {

int openat2_or_errno(int dir_fd, const char* path, int flags, std::uint64_t resolve) {
  open_how how{};
  how.flags = static_cast<std::uint64_t>(flags | O_CLOEXEC);
  how.resolve = resolve;
  long fd = ::syscall(SYS_openat2, dir_fd, path, &how, sizeof how);
  return fd >= 0 ? static_cast<int>(fd) : -errno;
}

// A kernel before 5.6, or a filter that refuses the call, leaves the component walk.
bool lacks_openat2(int result) { return result == -ENOSYS || result == -E2BIG || result == -EPERM; }

// The components of a relative path; EXDEV for an absolute path or a "..".
int split(const fs::path& relative, std::vector<std::string>& parts) {
  if (relative.is_absolute()) return EXDEV;
  for (const auto& part : relative) {
    const std::string& text = part.native();
    if (text.empty() || text == ".") continue;
    if (text == "..") return EXDEV;
    parts.push_back(text);
  }
  return 0;
}

// Each folder opened relative to the one before without following a link; then the last.
int walk_components(int dir_fd, const std::vector<std::string>& parts, int flags) {
  if (parts.empty()) {
    int fd = ::openat(dir_fd, ".", flags | O_CLOEXEC);
    return fd >= 0 ? fd : -errno;
  }
  norva::Fd current;
  int at = dir_fd;
  for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
    int next = ::openat(at, parts[i].c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (next < 0) return -errno;
    current.reset(next);
    at = next;
  }
  int fd = ::openat(at, parts.back().c_str(), flags | O_NOFOLLOW | O_CLOEXEC);
  return fd >= 0 ? fd : -errno;
}

// A folder opened for reading (to list, and to sync after a rename), else as a path descriptor
// when the folder grants no reading but may still be written to.
int open_folder_fd(int dir_fd, const fs::path& relative) {
  int fd = open_beneath(dir_fd, relative, O_RDONLY | O_DIRECTORY);
  if (fd == -EACCES) fd = open_beneath(dir_fd, relative, O_PATH | O_DIRECTORY);
  return fd;
}

// The part of a resolved path below its root ("" for the root itself).
fs::path below(const fs::path& resolved, const fs::path& root) {
  return resolved.lexically_relative(root);
}

norva::Result<norva::Fd> open_in_root(const fs::path& root, const fs::path& relative, bool folder,
                                      int flags) {
  bool at_root = relative.empty() || relative == ".";
  norva::Fd root_fd(open_unlinked(root, at_root && !folder ? flags : O_PATH | O_DIRECTORY));
  if (!root_fd.valid()) return norva::error(norva::io_error_text(-root_fd.release()));
  if (at_root && !folder) return root_fd;
  int fd = folder ? open_folder_fd(root_fd.get(), relative)
                  : open_beneath(root_fd.get(), relative, flags);
  if (fd < 0) return norva::error(norva::io_error_text(-fd));
  return norva::Fd(fd);
}

norva::Result<Anchored> anchored_in(const fs::path& folder_resolved, const fs::path& root,
                                    std::string name) {
  auto folder = open_in_root(root, below(folder_resolved, root), true, 0);
  if (!folder) return std::move(folder).take_error();
  return Anchored{std::move(*folder), std::move(name), folder_resolved};
}

}  // namespace

int open_beneath(int dir_fd, const fs::path& relative, int flags) {
  std::vector<std::string> parts;
  if (int err = split(relative, parts)) return -err;
  std::string joined;
  for (const auto& part : parts) joined += (joined.empty() ? "" : "/") + part;
  int fd = openat2_or_errno(dir_fd, joined.empty() ? "." : joined.c_str(), flags,
                            RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS);
  if (!lacks_openat2(fd)) return fd;
  return walk_components(dir_fd, parts, flags);
}

int open_unlinked(const fs::path& absolute, int flags) {
  if (!absolute.is_absolute() || absolute.native().find('\0') != std::string::npos) return -EINVAL;
  int fd = openat2_or_errno(AT_FDCWD, absolute.c_str(), flags,
                            RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS);
  if (!lacks_openat2(fd)) return fd;
  norva::Fd top(::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (!top.valid()) return -errno;
  return open_beneath(top.get(), absolute.relative_path(), flags);
}

norva::Result<Anchored> anchor_target(const CheckedPath& checked) {
  fs::path folder = checked.resolved.parent_path();
  // A memory location itself is held by the folder above it; only its own entry there is touched.
  const fs::path& root = path_within(folder, checked.root) ? checked.root : folder;
  return anchored_in(folder, root, checked.resolved.filename().native());
}

norva::Result<Anchored> anchor_entry(const CheckedPath& checked) {
  fs::path parent = checked.normal.parent_path();
  std::string name = checked.normal.filename().native();
  auto parent_resolved = resolve_existing(parent);
  if (name.empty() || !parent_resolved) return norva::error(std::string(kOutsideLocations));
  // Mostly the location that admitted the path holds its folder too; another one is looked up.
  if (path_within(*parent_resolved, checked.root))
    return anchored_in(*parent_resolved, checked.root, std::move(name));
  auto root = admitting_root(*parent_resolved);
  if (!root) return norva::error(std::string(kOutsideLocations));
  return anchored_in(*parent_resolved, *root, std::move(name));
}

norva::Result<norva::Fd> open_checked(const CheckedPath& checked, int flags) {
  return open_in_root(checked.root, below(checked.resolved, checked.root), false, flags);
}

norva::Fd open_checked_path(const fs::path& path, int flags) {
  auto checked = check_path(path.native());
  if (!checked) return norva::Fd();
  auto fd = open_checked(*checked, flags);
  return fd ? std::move(*fd) : norva::Fd();
}

}  // namespace fsx

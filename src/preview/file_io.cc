/*
 * Opens files whose path was already resolved and reads exact byte ranges from them.
 */
#include "preview/file_io.h"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>

namespace preview {

int open_resolved(const std::filesystem::path& canonical) {
  if (canonical.native().find('\0') != std::string::npos) return -EINVAL;
  open_how how{};
  how.flags = O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW;
  how.resolve = RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
  long fd = ::syscall(SYS_openat2, AT_FDCWD, canonical.c_str(), &how, sizeof how);
  if (fd >= 0) return static_cast<int>(fd);
  // Only a kernel or sandbox without a usable openat2 leads to the plain open. Other errors are
  // final; ELOOP above all, or a refused link would get a second try under the weaker check.
  if (errno != ENOSYS && errno != EPERM && errno != E2BIG) return -errno;
  int plain = ::open(canonical.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW);
  return plain >= 0 ? plain : -errno;
}

bool read_exact(int fd, std::uint64_t offset, std::uint64_t count, std::string& out) {
  out.assign(count, '\0');
  std::uint64_t done = 0;
  while (done < count) {
    ssize_t got = ::pread(fd, out.data() + done, count - done, static_cast<off_t>(offset + done));
    if (got < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    // End of file before `count` bytes, as when the file shrank; `out` then keeps zero bytes in
    // its tail.
    if (got == 0) return false;
    done += static_cast<std::uint64_t>(got);
  }
  return true;
}

}  // namespace preview

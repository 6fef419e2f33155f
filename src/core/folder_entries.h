#pragma once

// Lists an open folder's entries, for every walk over the user's folders.

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <cstring>
#include <memory>

namespace norva {

enum class EntryKind { folder, file, other };

// Calls `visit(name, kind)` for each entry of the open folder `fd` but "." and "..", links
// reported as `other`, until it answers false. The descriptor stays the caller's; its offset is
// left past the entries read.
//
// The entries are read with getdents64 into a buffer of the call's own, not through a DIR
// stream: opening one costs a stat and two fcntl calls a folder, which on a walk of thousands of
// folders came to about a quarter of its system calls. The buffer is per call because a visit may
// list a subfolder before the listing it stands in ends.
template <typename Visit>
void each_entry_of(int fd, Visit&& visit) {
  if (fd < 0) return;
  constexpr std::size_t kChunk = 32 * 1024;
  auto chunk = std::make_unique_for_overwrite<char[]>(kChunk);
  while (true) {
    ssize_t filled = ::getdents64(fd, chunk.get(), kChunk);
    if (filled <= 0) return;
    for (ssize_t at = 0; at < filled;) {
      const char* record = chunk.get() + at;
      unsigned short length = 0;
      std::memcpy(&length, record + offsetof(struct dirent64, d_reclen), sizeof length);
      at += length;
      const char* name = record + offsetof(struct dirent64, d_name);
      if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'))) continue;
      auto type = static_cast<unsigned char>(record[offsetof(struct dirent64, d_type)]);
      if (type == DT_UNKNOWN) {
        struct stat st {};
        if (::fstatat(fd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
        type = S_ISDIR(st.st_mode) ? DT_DIR : S_ISREG(st.st_mode) ? DT_REG : DT_LNK;
      }
      EntryKind kind = type == DT_DIR   ? EntryKind::folder
                       : type == DT_REG ? EntryKind::file
                                        : EntryKind::other;
      if (!visit(name, kind)) return;
    }
  }
}

}  // namespace norva

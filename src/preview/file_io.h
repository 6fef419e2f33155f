#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

namespace preview {

// Opens a canonical path for reading without following any symbolic link on the way, so a link
// swapped in after the path was checked cannot redirect the read; O_NOFOLLOW on the last
// component where the kernel lacks openat2. Non-blocking, so a FIFO cannot hang the caller.
// The descriptor (close-on-exec), or -errno.
int open_resolved(const std::filesystem::path& canonical);

// Reads exactly `count` bytes at `offset` into `out`; false on an error or an early end.
bool read_exact(int fd, std::uint64_t offset, std::uint64_t count, std::string& out);

}  // namespace preview

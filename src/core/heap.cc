/*
 * Tunes glibc's allocator and asks the kernel for large pages; each platform call is compiled in
 * only where it exists, so elsewhere just the plain reserve is left.
 */
#include "core/heap.h"

#include <cstdint>
#include <cstdlib>  // defines __GLIBC__ on glibc

#if defined(__GLIBC__)
#include <malloc.h>
#endif
#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace norva {

void keep_large_blocks_mapped() {
#if defined(__GLIBC__)
  ::mallopt(M_MMAP_THRESHOLD, 256 * 1024);
#endif
}

void return_free_memory() {
#if defined(__GLIBC__)
  ::malloc_trim(0);
#endif
}

void reserve_in_large_pages(std::string& text, std::size_t size) {
  text.reserve(text.size() + size);
#if defined(__linux__) && defined(MADV_HUGEPAGE)
  constexpr std::uintptr_t kLarge = std::uintptr_t{2} << 20;
  auto room = reinterpret_cast<std::uintptr_t>(text.data() + text.size());
  // Start rounds up and end rounds down to 2 MiB: room from 3 to 9 MiB gives 4 to 8 MiB, and room
  // without a whole large page gives no call.
  auto begin = (room + kLarge - 1) & ~(kLarge - 1);
  auto end = (room + size) & ~(kLarge - 1);
  if (end > begin) ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
#endif
}

}  // namespace norva

/*
 * Lists an open folder's entries through a visitor, then closes it.
 */
#pragma once

#include <unistd.h>

#include "core/folder_entries.h"

namespace fsx {

template <typename Visit>
void each_entry(int fd, Visit&& visit) {
  if (fd < 0) return;
  norva::each_entry_of(fd, visit);
  ::close(fd);
}

}  // namespace fsx

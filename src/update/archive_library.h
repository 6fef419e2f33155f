#pragma once

// The part of libarchive that unpacks an update, loaded when an update is installed rather than
// at start-up.

#include <archive.h>
#include <archive_entry.h>

#include "core/result.h"
#include "core/shared_library.h"

namespace update {

struct ArchiveLibrary {
  decltype(&::archive_read_new) read_new;
  decltype(&::archive_read_support_filter_gzip) read_support_filter_gzip;
  decltype(&::archive_read_support_format_tar) read_support_format_tar;
  decltype(&::archive_read_open_filename) read_open_filename;
  decltype(&::archive_read_next_header) read_next_header;
  decltype(&::archive_read_data_block) read_data_block;
  decltype(&::archive_read_data_skip) read_data_skip;
  decltype(&::archive_read_free) read_free;
  decltype(&::archive_error_string) error_string;
  decltype(&::archive_entry_pathname) entry_pathname;
  decltype(&::archive_entry_hardlink) entry_hardlink;
  decltype(&::archive_entry_symlink) entry_symlink;
  decltype(&::archive_entry_filetype) entry_filetype;
  decltype(&::archive_entry_perm) entry_perm;
  decltype(&::archive_entry_size) entry_size;
  decltype(&::archive_entry_size_is_set) entry_size_is_set;
  norva::SharedLibrary library;  // last: it is handed over once every function is bound
};

// libarchive, opened once, on the first call from any thread, and kept for the life of the
// process; when it cannot be, every call says why.
norva::Result<const ArchiveLibrary*> archive_library();

// The same, from a library of another name (tests give one that is not there).
norva::Result<ArchiveLibrary> load_archive_library(std::string soname);

}  // namespace update

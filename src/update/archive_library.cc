/*
 * Opens libarchive at run time and fills a table of function pointers from it, so callers go
 * through the table instead of linking to the library. One function builds a table from a given
 * name, and the other shares a single table for the whole process.
 */
#include "update/archive_library.h"

namespace update {

norva::Result<ArchiveLibrary> load_archive_library(std::string soname) {
  auto library = NORVA_TRY(norva::SharedLibrary::open(std::move(soname)));
  // The table carries the library together with the pointers, because they can be called only
  // while it stays loaded.
  return ArchiveLibrary{
      .read_new = NORVA_BIND(library, archive_read_new),
      .read_support_filter_gzip = NORVA_BIND(library, archive_read_support_filter_gzip),
      .read_support_format_tar = NORVA_BIND(library, archive_read_support_format_tar),
      .read_open_filename = NORVA_BIND(library, archive_read_open_filename),
      .read_next_header = NORVA_BIND(library, archive_read_next_header),
      .read_data_block = NORVA_BIND(library, archive_read_data_block),
      .read_data_skip = NORVA_BIND(library, archive_read_data_skip),
      .read_free = NORVA_BIND(library, archive_read_free),
      .error_string = NORVA_BIND(library, archive_error_string),
      .entry_pathname = NORVA_BIND(library, archive_entry_pathname),
      .entry_hardlink = NORVA_BIND(library, archive_entry_hardlink),
      .entry_symlink = NORVA_BIND(library, archive_entry_symlink),
      .entry_filetype = NORVA_BIND(library, archive_entry_filetype),
      .entry_perm = NORVA_BIND(library, archive_entry_perm),
      .entry_size = NORVA_BIND(library, archive_entry_size),
      .entry_size_is_set = NORVA_BIND(library, archive_entry_size_is_set),
      .library = std::move(library),
  };
}

// Hands out a pointer to the shared table, so callers do not own it.
norva::Result<const ArchiveLibrary*> archive_library() {
  return norva::loaded_once<ArchiveLibrary, load_archive_library>("libarchive.so.13");
}

}  // namespace update

#pragma once

// The file browser's starting points, folder listing and note reading.

#include <sys/stat.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"
#include "core/result.h"
#include "fsx/note_files.h"

namespace fsx {

namespace fs = std::filesystem;

// `roots` then `home`; each root as `name`, `path`, `kind`.
norva::Record roots_json();

struct FolderEntry {
  std::string name;
  std::string path;
  std::uint64_t count = 0;
  bool ignored = false;
};

struct FileEntry {
  std::string name;
  std::string path;
  std::uint64_t size = 0;
  double mtime = 0;
  bool ignored = false;
};

struct PdfEntry {
  std::string name;
  std::string path;
  std::uint64_t size = 0;
  double mtime = 0;
  bool converted = false;
};

struct DirListing {
  std::string path;
  std::string name;
  std::optional<std::string> parent;
  std::vector<FolderEntry> folders;
  std::vector<FileEntry> files;
  std::vector<PdfEntry> pdfs;

  norva::Record to_record() const;
};

struct FileContent {
  std::string path;
  std::string name;
  std::string content;
  std::uint64_t size = 0;
  double mtime = 0;

  norva::Record to_record() const;
};

// Where the note converted from a PDF is expected in the memory store.
fs::path converted_mirror(const fs::path& pdf);

norva::Result<DirListing> list_dir(std::string_view path, bool include_ignored);
norva::Result<FileContent> read_file(std::string_view path);

inline constexpr std::uint64_t kEditorMaxBytes = 12'582'912;

}  // namespace fsx

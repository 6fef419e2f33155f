#pragma once

// Changing the user's files from the file browser and editor: save a note, create a note or
// folder, rename, move, duplicate, move to the Trash, reveal. Every path passes the memory
// locations' check first and is then reached only through descriptors opened below the location
// that admitted it (fsx/beneath.h); nothing is overwritten that the user did not name, and a note
// is never left half-written.

#include <optional>
#include <string>
#include <string_view>

#include "core/json.h"
#include "core/result.h"

namespace fsx {

struct CreateArgs {
  static constexpr std::string_view kTypeName = "fsx::CreateArgs";
  std::string dir;
  std::string name;
  std::optional<std::string> type;
  std::optional<std::string> content;
  static norva::Result<CreateArgs> from_json(const norva::Json& json);
};

struct FileOpArgs {
  static constexpr std::string_view kTypeName = "fsx::FileOpArgs";
  std::string action;
  std::string path;
  std::optional<std::string> name;
  std::optional<std::string> dir;
  static norva::Result<FileOpArgs> from_json(const norva::Json& json);
};

// {path, size, mtime, ok}
norva::Result<norva::Record> write_file(std::string_view path, std::string_view content);
// {path, type, name, ok}
norva::Result<norva::Record> create_entry(const CreateArgs& args);
// {path, name, ok}
norva::Result<norva::Record> file_op(const FileOpArgs& args);
// {ok:true, revealed} or {ok:false, error}
norva::Json reveal_path(std::string_view path);

}  // namespace fsx

#pragma once

// Folder bookmarks of the file browser, kept in `bookmarks.json` of the data folder.

#include <string_view>

#include "core/json.h"
#include "core/result.h"

namespace fsx {

// {bookmarks: the stored value, whatever it is, or []}
norva::Json get_bookmarks();
// {bookmarks: the list with the folder appended once}
norva::Result<norva::Json> add_bookmark(std::string_view path);
// {bookmarks: the list without the folder}
norva::Result<norva::Json> remove_bookmark(std::string_view path);

}  // namespace fsx

#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core/json.h"

namespace preview {

// One reply object per entry of `paths` (at most 60): {input, exists[, path, name, size,
// modified]}. Grants each previewable file, and the folder of a web page.
norva::Json preview_stat(const std::vector<std::string>& paths,
                         const std::optional<std::vector<std::string>>& bases);

// {ok:true} once the file is handed to its default application (or, for what would run, shown
// in the file manager); {ok:false, error} otherwise.
norva::Json preview_open(const std::string& path);

// Copies an admitted file to `to`: {ok:true, path} or {ok:false, error}.
norva::Json preview_save_as(const std::string& from, const std::string& to);

}  // namespace preview

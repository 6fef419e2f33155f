#pragma once

// The shell's path group: the user's and the application's folders by number, as the page
// names them, and lexical path operations on text (nothing here touches the disk).

#include <filesystem>
#include <optional>
#include <string>

#include "core/json.h"
#include "core/result.h"

namespace config::paths {

// The folder numbers of the page-side module.
enum class BaseDirectory {
  audio = 1,
  cache = 2,
  config = 3,
  data = 4,
  local_data = 5,
  document = 6,
  download = 7,
  picture = 8,
  public_share = 9,
  video = 10,
  resource = 11,
  temp = 12,
  app_config = 13,
  app_data = 14,
  app_local_data = 15,
  app_cache = 16,
  app_log = 17,
  desktop = 18,
  executable = 19,
  font = 20,
  home = 21,
  runtime = 22,
  template_ = 23,
};

// The folder: XDG's for the user's, Norva's own for the application's (its data folder
// ~/.norva and the logs in it, its cache and configuration under the XDG folders).
norva::Result<std::filesystem::path> base_directory(int number);

// One command of the group ("join", "resolve_directory", ...) with the page's arguments.
norva::Result<norva::Json> run(std::string_view command, const norva::Json& args);

}  // namespace config::paths

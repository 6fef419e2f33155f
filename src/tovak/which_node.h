#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace brain {

// A JavaScript runtime found on the machine: the newest `node` of version 18 or later under
// `~/.nvm/versions/node`, else the first of the usual install places that exists.
std::optional<std::string> which_node();

// The same search over an explicit home folder and list of fallbacks.
std::optional<std::string> which_node(const std::filesystem::path& home,
                                      const std::vector<std::string>& fallbacks);

// The usual install places, in the order they are tried.
const std::vector<std::string>& node_fallbacks();

}  // namespace brain

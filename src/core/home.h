#pragma once

#include <filesystem>

namespace norva {

// The user's home folder: $HOME, else the password database, else "/".
std::filesystem::path home();

// The data folder `.norva` in the home folder, created 0700 when missing.
std::filesystem::path data_dir();

}  // namespace norva

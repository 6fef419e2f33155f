#pragma once

// Test helpers of the file modules: small trees, and the environment guard of all the tests.

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "testing/env.h"
#include "testing/temp_home.h"

namespace fsx_testing {

using testing_support::ScopedEnv;

inline void touch(const std::filesystem::path& path, const std::string& text = "x") {
  testing_support::write_text(path, text);
}

inline bool running_as_root() { return ::geteuid() == 0; }

}  // namespace fsx_testing

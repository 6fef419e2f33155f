/*
 * Lets a test change an environment variable for the length of a scope and put the earlier state
 * back, whether that was a value or no variable at all.
 */
#pragma once

// Test helpers of the file modules: environment variables set for a scope, and small trees.

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "testing/temp_home.h"

namespace fsx_testing {

class ScopedEnv {
 public:
  ScopedEnv(const char* name, std::optional<std::string> value) : name_(name) {
    // Copied into a string because the setenv below may invalidate the pointer from getenv.
    if (const char* old = std::getenv(name)) old_ = old;
    if (value) {
      ::setenv(name, value->c_str(), 1);
    } else {
      ::unsetenv(name);
    }
  }
  ~ScopedEnv() {
    if (old_) {
      ::setenv(name_, old_->c_str(), 1);
    } else {
      ::unsetenv(name_);
    }
  }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  // Only the pointer is kept, so the name must outlive this object; a string literal does.
  const char* name_;
  std::optional<std::string> old_;
};

inline void touch(const std::filesystem::path& path, const std::string& text = "x") {
  testing_support::write_text(path, text);
}

inline bool running_as_root() { return ::geteuid() == 0; }

}  // namespace fsx_testing

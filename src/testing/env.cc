/*
 * Saves a variable's value on construction and puts it back on destruction, with an absent
 * variable kept distinct from an empty one.
 */
#include "testing/env.h"

#include <cstdlib>
#include <utility>

namespace testing_support {

ScopedEnv::ScopedEnv(std::string name, std::optional<std::string> value) : name_(std::move(name)) {
  // Copied before set() runs, because changing the environment can invalidate the pointer from
  // getenv.
  if (const char* old = std::getenv(name_.c_str())) old_ = old;
  set(value);
}

ScopedEnv::~ScopedEnv() { set(old_); }

void ScopedEnv::set(const std::optional<std::string>& value) {
  if (value) {
    ::setenv(name_.c_str(), value->c_str(), 1);
  } else {
    ::unsetenv(name_.c_str());
  }
}

}  // namespace testing_support

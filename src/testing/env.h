#pragma once

// An environment variable set (or removed) for the life of the object, then put back as it was.

#include <optional>
#include <string>

namespace testing_support {

class ScopedEnv {
 public:
  // `value` nothing removes the variable for the scope.
  ScopedEnv(std::string name, std::optional<std::string> value);
  ~ScopedEnv();
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

  // Changes the value again within the same scope; the destructor still restores the first one.
  void set(const std::optional<std::string>& value);

 private:
  std::string name_;
  std::optional<std::string> old_;
};

}  // namespace testing_support

/*
 * Gives a test a temporary HOME and puts the previous one back afterwards, with helpers to read
 * and write whole files.
 */
#include "testing/temp_home.h"

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace testing_support {

TempHome::TempHome() {
  std::string pattern = (std::filesystem::temp_directory_path() / "norva-test-XXXXXX").string();
  char* made = ::mkdtemp(pattern.data());
  path_ = made ? std::filesystem::path(made) : std::filesystem::temp_directory_path();
  // The flag tells an unset HOME from an empty one, so the destructor knows whether to restore or
  // remove it.
  if (const char* home = std::getenv("HOME")) {
    had_home_ = true;
    previous_home_ = home;
  }
  ::setenv("HOME", path_.c_str(), 1);
}

TempHome::~TempHome() {
  if (had_home_) {
    ::setenv("HOME", previous_home_.c_str(), 1);
  } else {
    ::unsetenv("HOME");
  }
  // The error code keeps a failed removal from throwing out of the destructor.
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

std::string read_text(const std::filesystem::path& path) {
  // A file that cannot be opened reads as empty text, not as an error.
  std::ifstream in(path, std::ios::binary);
  std::stringstream buffer;
  buffer << in.rdbuf();
  return buffer.str();
}

void write_text(const std::filesystem::path& path, const std::string& text) {
  // Missing parent folders are made first, since opening a stream does not create them; existing
  // content is replaced.
  std::filesystem::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
}

}  // namespace testing_support

// GLib reads the user's data folder (where the Trash is) once per process and keeps it, so a test
// that changes HOME does not move it: the Trash would be made inside the first test's home, after
// that home was removed, and outlive the run. The whole test process gets one data folder of its
// own instead, removed when the tests end.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>
#include <system_error>

namespace testing_support {
namespace {

class OwnDataFolder : public ::testing::Environment {
 public:
  void SetUp() override {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "norva-test-data-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) return;
    folder_ = pattern;
    ::setenv("XDG_DATA_HOME", folder_.c_str(), 1);
  }
  void TearDown() override {
    if (folder_.empty()) return;
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
  }

 private:
  std::filesystem::path folder_;
};

[[maybe_unused]] const ::testing::Environment* const kOwnDataFolder =
    ::testing::AddGlobalTestEnvironment(new OwnDataFolder);

}  // namespace
}  // namespace testing_support

/*
 * Checks the corpus on disk against the source tree: fuzz targets and corpus folders must match
 * one to one, and each file's name must be the hash of its content. A second test pins that hash
 * to known SHA-1 values.
 */
#include "testing/corpus.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>

#include "testing/temp_home.h"

namespace testing_support {
namespace {

namespace fs = std::filesystem;

TEST(FuzzCorpora, OneFolderForEachTargetAndEachFileNamedByItsBytes) {
  const fs::path source(NORVA_SOURCE_DIR);
  std::set<std::string> targets;
  for (const auto& entry : fs::recursive_directory_iterator(source / "src")) {
    std::string file = entry.path().filename().string();
    // The suffix "_fuzz.cc" has 8 characters, so "json_fuzz.cc" gives the target "json".
    if (file.ends_with("_fuzz.cc")) targets.insert(file.substr(0, file.size() - 8));
  }
  std::set<std::string> folders;
  std::size_t files = 0;
  for (const auto& folder : fs::directory_iterator(source / "tests/fuzz/corpus")) {
    folders.insert(folder.path().filename().string());
    for (const auto& entry : fs::directory_iterator(folder.path())) {
      std::string name = entry.path().filename().string();
      EXPECT_EQ(name, corpus_file_name(read_text(entry.path())))
          << folder.path().filename().string() << "/" << name;
      ++files;
    }
  }
  // Comparing whole sets catches both a target without a folder and a folder left without a
  // target.
  EXPECT_EQ(folders, targets);
  // This bounds the total, not each folder: three folders need at least three files between them.
  EXPECT_GE(files, folders.size());
}

TEST(FuzzCorpora, FileNamesAreTheSha1OfTheBytes) {
  EXPECT_EQ(corpus_file_name(""), "da39a3ee5e6b4b0d3255bfef95601890afd80709");
  EXPECT_EQ(corpus_file_name("abc"), "a9993e364706816aba3e25717850c26c9cd0d89d");
}

}  // namespace
}  // namespace testing_support

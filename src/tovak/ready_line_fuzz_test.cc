#include <gtest/gtest.h>

#include <filesystem>

#include "testing/temp_home.h"
#include "tovak/fuzz_checks.h"

namespace tovak {
namespace {

// Every saved input of the fuzz target, replayed through the same checks.
TEST(ReadyLineFuzzCorpus, Replays) {
  auto corpus = std::filesystem::path(NORVA_SOURCE_DIR) / "tests/fuzz/corpus/ready_line";
  std::size_t replayed = 0;
  for (const auto& entry : std::filesystem::directory_iterator(corpus)) {
    if (!entry.is_regular_file()) continue;
    auto broken = check_ready_line_parsers(testing_support::read_text(entry.path()));
    EXPECT_FALSE(broken) << entry.path().filename() << ": " << *broken;
    ++replayed;
  }
  EXPECT_GE(replayed, 10u);
}

}  // namespace
}  // namespace tovak

#include <gtest/gtest.h>

#include <filesystem>

#include "deeplink/fuzz_checks.h"
#include "testing/temp_home.h"

namespace deeplink {
namespace {

namespace fs = std::filesystem;

// Every saved input of the fuzz target, replayed through the same checks.
TEST(DeeplinkFuzzCorpus, Replays) {
  fs::path corpus = fs::path(NORVA_SOURCE_DIR) / "tests/fuzz/corpus/deeplink";
  std::size_t replayed = 0;
  for (const auto& entry : fs::directory_iterator(corpus)) {
    if (!entry.is_regular_file()) continue;
    auto broken = check_deeplink_recognisers(testing_support::read_text(entry.path()));
    EXPECT_FALSE(broken) << entry.path().filename() << ": " << *broken;
    ++replayed;
  }
  EXPECT_GE(replayed, 8u);
}

}  // namespace
}  // namespace deeplink

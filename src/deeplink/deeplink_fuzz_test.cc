#include <gtest/gtest.h>

#include "deeplink/fuzz_checks.h"
#include "testing/corpus.h"

namespace deeplink {
namespace {

// Every saved input of the fuzz target, replayed through the same checks.
TEST(DeeplinkFuzzCorpus, Replays) {
  EXPECT_GE(testing_support::replay_corpus("deeplink", check_deeplink_recognisers), 8u);
}

}  // namespace
}  // namespace deeplink

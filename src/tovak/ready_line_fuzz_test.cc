#include <gtest/gtest.h>

#include "testing/corpus.h"
#include "tovak/fuzz_checks.h"

namespace tovak {
namespace {

// Every saved input of the fuzz target, replayed through the same checks.
TEST(ReadyLineFuzzCorpus, Replays) {
  EXPECT_GE(testing_support::replay_corpus("ready_line", check_ready_line_parsers), 10u);
}

}  // namespace
}  // namespace tovak

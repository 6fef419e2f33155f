// No unit test reaches a model server this computer may run. The brain servers the tests start
// inherit this process's environment, in which Ollama's address and every usual port of a model
// server point where nothing listens (the discard port); a test that needs a model server starts a
// fake of its own and names it.

#include <gtest/gtest.h>

#include <cstdlib>

namespace testing_support {
namespace {

class NoModelServers : public ::testing::Environment {
 public:
  void SetUp() override {
    ::setenv("OLLAMA_HOST", "http://127.0.0.1:9", 1);
    ::setenv("NORVA_TEST_MODEL_PORTS", "none", 1);
  }
};

[[maybe_unused]] const ::testing::Environment* const kNoModelServers =
    ::testing::AddGlobalTestEnvironment(new NoModelServers);

}  // namespace
}  // namespace testing_support

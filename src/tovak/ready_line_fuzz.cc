// libFuzzer target for the brain server's ready-line reader and the text helpers under it. With
// the fuzz build of the project:
//   cmake --build build-fuzz --target ready_line_fuzz
//   ./build-fuzz/ready_line_fuzz tests/fuzz/corpus/ready_line
// The saved corpus also replays in norva_tests (ReadyLineFuzzCorpus).

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string_view>

#include "tovak/fuzz_checks.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto broken =
      tovak::check_ready_line_parsers(std::string_view(reinterpret_cast<const char*>(data), size));
  if (broken) {
    std::fprintf(stderr, "ready line: %s\n", broken->c_str());
    __builtin_trap();
  }
  return 0;
}
